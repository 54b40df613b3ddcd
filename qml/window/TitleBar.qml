import QtQuick 2.12
import QtQuick.Controls 2.12
import QtGraphicalEffects 1.0
import "../theme"

// The top of the chat window: the draggable strip with the window buttons,
// and the group's icon, name, profile popup and online count.
Rectangle {
    id: titleBar

    property var window: null
    // The chat room that opens the links in the group's profile.
    required property QtObject room
    property string groupName: ""
    property int onlineNum: 0
    property string icon: ""
    property string profile: ""

    signal refreshClicked()
    signal pinClicked()
    signal minimizeClicked()
    signal closeClicked()
    signal membersClicked()
    signal profileShown()

    height: 111
    color: Theme.titleBar
    radius: 3

    component TopButton: Rectangle {
        id: topButton
        property alias source: glyph.source
        property alias hovered: area.containsMouse
        property alias isOverLay: glyph.isOverLay
        property alias svgColor: glyph.svgColor
        property string name: ""
        signal clicked()
        width: 36
        height: 36
        color: area.containsMouse ? Theme.hoverShade : Theme.titleBar
        Accessible.role: Accessible.Button
        Accessible.name: name
        Accessible.onPressAction: topButton.clicked()
        SvgImage {
            id: glyph
            anchors.centerIn: parent
            width: 16
            height: 16
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: topButton.clicked()
        }
    }

    // The strip that carries the window.
    Rectangle {
        id: strip
        width: parent.width
        height: 40
        radius: 3
        color: Theme.titleBar

        MouseArea {
            property point pressAt
            anchors.fill: parent
            onPressed: pressAt = Qt.point(mouse.x, mouse.y)
            onPositionChanged: {
                if (!pressed || !titleBar.window)
                    return
                titleBar.window.x += mouse.x - pressAt.x
                titleBar.window.y += mouse.y - pressAt.y
            }
        }

        Row {
            anchors.right: parent.right
            TopButton {
                name: qsTr("刷新")
                source: "qrc:/images/refresh.svg"
                onClicked: titleBar.refreshClicked()
            }
            TopButton {
                name: titleBar.window && titleBar.window.isTopMost ? qsTr("取消置顶") : qsTr("置顶")
                source: titleBar.window && titleBar.window.isTopMost ? "qrc:/images/fixed.svg"
                                                                      : "qrc:/images/fix.svg"
                isOverLay: !(titleBar.window && titleBar.window.isTopMost)
                svgColor: Theme.icon
                onClicked: titleBar.pinClicked()
            }
            TopButton {
                name: qsTr("最小化")
                source: "qrc:/images/minimize.svg"
                onClicked: titleBar.minimizeClicked()
            }
            TopButton {
                name: qsTr("关闭")
                source: hovered ? "qrc:/images/close_hover.svg" : "qrc:/images/close.svg"
                onClicked: titleBar.closeClicked()
            }
        }
    }

    Rectangle {
        id: iconFrame
        x: 14
        y: 14
        width: 48
        height: 48
        radius: 6
        color: Theme.surface
        border.color: Theme.softBorder
        UserAvatar {
            anchors.fill: parent
            anchors.margins: 1
            radius: 6
            source: titleBar.icon !== "" ? titleBar.icon : "qrc:/images/default_avatar.png"
        }
    }

    Row {
        id: nameRow
        x: iconFrame.x + iconFrame.width + 10
        y: 46
        spacing: 8
        Text {
            id: nameText
            width: Math.min(implicitWidth, titleBar.width - nameRow.x - 60)
            text: titleBar.groupName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.fontTitle
            font.family: Theme.fontFamily
            color: Theme.textBody
        }
        Rectangle {
            id: profileTag
            anchors.verticalCenter: nameText.verticalCenter
            width: 35
            height: 18
            radius: 2
            color: "transparent"
            border.color: Theme.buttonBorder
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("简介")
            Row {
                anchors.centerIn: parent
                spacing: 2
                Text {
                    text: qsTr("简介")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontCaption
                    font.family: Theme.fontFamily
                    color: Theme.textTitle
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "▾"
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontTiny
                    color: Theme.textTitle
                }
            }
            MouseArea {
                id: tagArea
                objectName: "profileTagArea"
                anchors.fill: parent
                hoverEnabled: true
            }
        }
    }

    Item {
        id: onlineRow
        x: nameRow.x
        y: 72
        width: onlineContent.width
        height: 20
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("在线成员 %1").arg(titleBar.onlineNum)
        Row {
            id: onlineContent
            spacing: 4
            Text {
                text: qsTr("在线成员")
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: Theme.fontSmall
                font.family: Theme.fontFamily
            }
            Text {
                id: onlineText
                text: titleBar.onlineNum
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: Theme.fontSmall
                font.family: Theme.fontFamily
            }
            Text {
                text: "›"
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: Theme.fontSmall
            }
        }
        MouseArea {
            // Reaches past the number so the label is part of the target.
            x: onlineText.x - 55
            width: 55 + onlineText.width + 10
            height: parent.height
            cursorShape: Qt.PointingHandCursor
            onClicked: titleBar.membersClicked()
        }
    }

    // Group profile, shown while the tag or the popup itself is hovered. It
    // stays a moment after the mouse leaves both, so that the pointer can
    // cross the gap between the tag and the popup to reach its links.
    Item {
        id: profilePopup
        objectName: "profilePopup"
        readonly property bool hovered: tagArea.containsMouse || popupArea.containsMouse
        onHoveredChanged: hovered ? profileHideDelay.stop() : profileHideDelay.restart()
        Timer {
            id: profileHideDelay
            interval: 300
        }
        x: 71
        y: nameRow.y + nameRow.height + 4
        width: 289
        height: Math.min(profileText.implicitHeight + 20, 178)
        z: 100
        visible: hovered || profileHideDelay.running
        onVisibleChanged: if (visible) titleBar.profileShown()

        RectangularGlow {
            anchors.fill: popupBox
            glowRadius: 4
            spread: 0.1
            color: Theme.shadowPopup
            cornerRadius: 6
        }
        Rectangle {
            id: popupBox
            anchors.fill: parent
            color: Theme.surface
            border.color: Theme.outline
            radius: 3
        }
        MouseArea {
            id: popupArea
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.NoButton
        }
        Flickable {
            id: profileFlick
            anchors.fill: parent
            anchors.margins: 10
            clip: true
            contentHeight: profileText.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                width: 6
                policy: profileFlick.contentHeight > profileFlick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
            Text {
                id: profileText
                width: profileFlick.width - 8
                text: titleBar.profile
                textFormat: Text.RichText
                wrapMode: Text.WrapAnywhere
                font.pixelSize: Theme.fontSmall
                font.family: Theme.fontFamily
                color: Theme.textBody
                onLinkActivated: titleBar.room.openLink(link)
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
            }
        }
    }
}
