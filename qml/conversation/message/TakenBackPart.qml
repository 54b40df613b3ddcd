import QtQuick 2.12
import "../../theme"

// What stands in a row whose message was taken back.
Rectangle {
    property alias text: label.text
    width: label.implicitWidth + 24
    height: 26
    radius: 3
    color: Theme.bubble
    Text {
        id: label
        anchors.centerIn: parent
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontSmall
        font.family: Theme.fontFamily
        color: Theme.textQuiet
    }
}
