import QtQuick 2.12
import "../theme"

// The thin line above the first message the reader has not seen.
Item {
    height: 28
    Accessible.role: Accessible.Separator
    Accessible.name: label.text

    Rectangle {
        anchors.left: parent.left
        anchors.right: label.left
        anchors.leftMargin: 14
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        height: 1
        color: Theme.dividerAlert
    }
    Text {
        id: label
        anchors.centerIn: parent
        text: qsTr("以下为新消息")
        font.pixelSize: Theme.fontSmall
        font.family: Theme.fontFamily
        color: Theme.textAlert
    }
    Rectangle {
        anchors.left: label.right
        anchors.right: parent.right
        anchors.leftMargin: 10
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        height: 1
        color: Theme.dividerAlert
    }
}
