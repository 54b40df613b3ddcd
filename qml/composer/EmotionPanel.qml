import QtQuick 2.12
import QtQuick.Controls 2.12
import QtGraphicalEffects 1.12
import "../theme"

// The emoticon picker above the tool row: the emoticons of one package and a
// strip of package tabs, paged eight at a time.
Popup {
    id: emotionPanel

    property var sendArea: null
    property var messageInput: null
    property var faceImageParser: null
    readonly property int tabWidth: 38
    readonly property int tabsPerPage: 8
    property int tabPage: 0
    readonly property int tabCount: tabList.count
    readonly property bool pagingTabs: tabCount >= 9
    readonly property int lastTabPage: tabCount % tabsPerPage === 0
                                       ? tabCount / tabsPerPage - 1
                                       : Math.floor(tabCount / tabsPerPage)
    readonly property bool canPageLeft: pagingTabs && tabPage >= 1
    readonly property bool canPageRight: pagingTabs && tabPage < lastTabPage

    x: 8
    y: -height - 6
    width: 335
    height: 308
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

    onAboutToShow: {
        if (faceImageParser && faceImageParser.faceImageTabModel.rowCount() === 0) {
            faceImageParser.parserConfig()
            tabList.currentIndex = 0
            tabPage = 0
        }
    }

    function selectTab(index, name) {
        tabList.currentIndex = index
        faceImageParser.parserConfig(name)
        faceGrid.positionViewAtBeginning()
    }

    background: Item {
        Rectangle {
            id: panelFrame
            anchors.fill: parent
            radius: 6
            color: Theme.surface
            border.color: Theme.panelBorder
            layer.enabled: true
            layer.effect: DropShadow {
                radius: 8
                samples: 17
                color: Theme.shadowPanel
            }
        }
        Image {
            x: 20
            y: parent.height - 1
            width: 14
            height: 6
            sourceSize: Qt.size(14, 6)
            source: "qrc:/images/barrage_tips_corner_day.svg"
        }
    }

    contentItem: Item {
        focus: true
        Keys.onPressed: {
            // Ctrl+W closes the panel as Escape does.
            if (event.key === Qt.Key_W && (event.modifiers & Qt.ControlModifier)) {
                emotionPanel.close()
                event.accepted = true
                return
            }
            if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                    && (event.modifiers & Qt.ControlModifier) && emotionPanel.sendArea) {
                emotionPanel.sendArea.ctrlEnter()
                event.accepted = true
            }
        }
        // Wheel events stay inside the panel.
        MouseArea {
            anchors.fill: parent
            onWheel: wheel.accepted = true
        }

        GridView {
            id: faceGrid
            objectName: "faceGrid"
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.topMargin: 16
            anchors.rightMargin: 5
            anchors.bottomMargin: tabStrip.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            cellWidth: 62
            cellHeight: 70
            model: emotionPanel.faceImageParser ? emotionPanel.faceImageParser.faceImageModel : null
            ScrollBar.vertical: ScrollBar {
                visible: size < 1
                width: 6
                contentItem: Rectangle {
                    implicitWidth: 6
                    radius: 5
                    color: Theme.hoverFill
                }
            }
            delegate: Rectangle {
                id: faceCell
                objectName: "faceCell"
                width: 62
                height: 70
                radius: 8
                color: faceMouse.containsMouse ? Theme.hoverFill : "transparent"
                Accessible.role: Accessible.Button
                Accessible.name: _role_Name
                Accessible.onPressAction: emotionPanel.messageInput.addEmotion(_role_Path)
                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 4
                    width: implicitWidth * 46 / 150
                    height: implicitHeight * 46 / 150
                    source: _role_Path
                    asynchronous: true
                    smooth: true
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 51
                    width: parent.width - 4
                    horizontalAlignment: Text.AlignHCenter
                    text: _role_Name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textQuiet
                    font.pixelSize: Theme.fontSmall
                    font.family: Theme.fontFamily
                }
                MouseArea {
                    id: faceMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: emotionPanel.messageInput.addEmotion(_role_Path)
                }
            }
        }

        Rectangle {
            id: tabStrip
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 46
            color: "transparent"
            border.color: Theme.panelBorder
            radius: 6

            ListView {
                id: tabList
                objectName: "tabList"
                anchors.fill: parent
                anchors.leftMargin: emotionPanel.pagingTabs ? 14 : 4
                anchors.rightMargin: emotionPanel.pagingTabs ? 14 : 4
                anchors.topMargin: 4
                anchors.bottomMargin: 4
                orientation: ListView.Horizontal
                interactive: false
                clip: true
                currentIndex: 0
                contentX: emotionPanel.tabPage * emotionPanel.tabsPerPage * emotionPanel.tabWidth
                model: emotionPanel.faceImageParser ? emotionPanel.faceImageParser.faceImageTabModel : null
                delegate: Item {
                    objectName: "emotionTab"
                    width: emotionPanel.tabWidth
                    height: 38
                    Accessible.role: Accessible.PageTab
                    Accessible.name: _role_Name
                    Accessible.onPressAction: emotionPanel.selectTab(index, _role_Name)
                    Rectangle {
                        anchors.centerIn: parent
                        width: 34
                        height: 34
                        radius: 4
                        color: Theme.hoverFill
                        visible: tabMouse.containsMouse || tabList.currentIndex === index
                    }
                    Image {
                        anchors.centerIn: parent
                        width: 26
                        height: 26
                        sourceSize: Qt.size(26, 26)
                        source: _role_Path
                        asynchronous: true
                    }
                    Rectangle {
                        visible: index < tabList.count - 1
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 1
                        height: 20
                        color: Theme.tabSeparator
                    }
                    MouseArea {
                        id: tabMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: emotionPanel.selectTab(index, _role_Name)
                    }
                }
            }

            PageArrow {
                objectName: "tabsLeft"
                x: 8
                visible: emotionPanel.canPageLeft
                source: "qrc:/images/emotion_left.svg"
                accessibleName: qsTr("上一页")
                onClicked: emotionPanel.tabPage -= 1
            }
            PageArrow {
                objectName: "tabsRight"
                x: parent.width - width - 8
                visible: emotionPanel.canPageRight
                source: "qrc:/images/emotion_right.svg"
                accessibleName: qsTr("下一页")
                onClicked: emotionPanel.tabPage += 1
            }
        }
    }

    component PageArrow: Image {
        id: arrow
        property string accessibleName: ""
        signal clicked()
        anchors.verticalCenter: parent.verticalCenter
        width: 6
        height: 14
        sourceSize: Qt.size(6, 14)
        Accessible.role: Accessible.Button
        Accessible.name: accessibleName
        Accessible.onPressAction: arrow.clicked()
        MouseArea {
            anchors.fill: parent
            anchors.margins: -6
            cursorShape: Qt.PointingHandCursor
            onClicked: arrow.clicked()
        }
    }
}
