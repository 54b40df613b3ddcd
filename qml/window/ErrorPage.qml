import QtQuick 2.12
import "../theme"

// Replaces the window's content when the group cannot be shown; the title
// strip above stays usable so the user can still close or refresh.
Rectangle {
    id: errorPage

    property int errorType: 0

    color: Theme.surface
    radius: 3

    Accessible.role: Accessible.Pane
    Accessible.name: errorText.text

    // Swallow clicks so nothing underneath reacts.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel.accepted = true
    }

    Item {
        anchors.centerIn: parent
        width: 168
        height: 139

        Image {
            id: icon
            anchors.horizontalCenter: parent.horizontalCenter
            source: errorPage.errorType > 0 ? "qrc:/images/error_icon" + errorPage.errorType + ".png" : ""
        }

        Text {
            id: errorText
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            textFormat: Text.PlainText
            color: Theme.textQuiet
            font.pixelSize: Theme.fontBody
            font.family: Theme.fontFamily
            text: errorPage.errorType === 2 ? qsTr("当前群聊不存在")
                : errorPage.errorType === 1 ? qsTr("群聊人数已达上限，请稍后再来") : ""
        }
    }
}
