import QtQuick 2.12
import QtQuick.Controls 2.12
import "../theme"

// Chooser of how long a member stays on the black list.
Item {
    id: setBlackItem

    // Seconds, as text: the longest entry does not fit a 32-bit int.
    readonly property var durations: ["600", "1800", "3600", "43200", "86400",
        "604800", "2592000", "15552000", "31104000", "4294967295"]
    property alias currentIndex: durationBox.currentIndex
    readonly property string duration: currentIndex >= 0 ? durations[currentIndex] : "-1"

    width: 375
    height: 150

    Text {
        x: 14
        y: 20
        text: qsTr("选择加入黑名单的有效期时长：")
        color: Theme.textBody
        font.pixelSize: Theme.fontBody
        font.family: Theme.fontFamily
    }

    ComboBox {
        id: durationBox
        objectName: "durationBox"
        x: 14
        y: 54
        width: 347
        height: 39
        currentIndex: -1
        model: [qsTr("10分钟"), qsTr("30分钟"), qsTr("1小时"), qsTr("12小时"), qsTr("1天"), qsTr("7天"), qsTr("30天"), qsTr("180天"), qsTr("360天"), qsTr("永久")]
        displayText: currentIndex < 0 ? qsTr("选择时长") : currentText
        font.pixelSize: Theme.fontBody
        font.family: Theme.fontFamily
        Accessible.role: Accessible.ComboBox
        Accessible.name: qsTr("选择时长")

        background: Rectangle {
            radius: 4
            color: Theme.surface
            border.color: Theme.outline
        }
        contentItem: Text {
            leftPadding: 12
            verticalAlignment: Text.AlignVCenter
            text: durationBox.displayText
            color: durationBox.currentIndex < 0 ? Theme.textQuiet : Theme.textBody
            font: durationBox.font
        }
        indicator: Image {
            x: durationBox.width - width - 14
            anchors.verticalCenter: parent.verticalCenter
            width: 9
            height: 5
            sourceSize: Qt.size(9, 5)
            source: "qrc:/images/combox_cornor.svg"
        }
        delegate: ItemDelegate {
            width: durationBox.width
            height: 36
            highlighted: durationBox.highlightedIndex === index
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData
            contentItem: Text {
                leftPadding: 0
                verticalAlignment: Text.AlignVCenter
                text: modelData
                color: Theme.textBody
                font: durationBox.font
            }
            background: Rectangle {
                color: highlighted ? Theme.hoverShade : Theme.surface
            }
        }
        popup: Popup {
            y: durationBox.height + 2
            width: durationBox.width
            height: 108
            padding: 1
            contentItem: ListView {
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: durationBox.popup.visible ? durationBox.delegateModel : null
                currentIndex: durationBox.highlightedIndex
                ScrollIndicator.vertical: ScrollIndicator {}
            }
            background: Rectangle {
                radius: 4
                color: Theme.surface
                border.color: Theme.outline
            }
        }
    }
}
