import QtQuick 2.12
import QtQuick.Controls 2.12
import "../theme"

// One entry of the context menu; a hidden entry takes no room.
MenuItem {
    id: item

    property bool shown: true

    visible: shown
    height: shown ? 36 : 0
    width: parent ? parent.width : 126
    padding: 0

    Accessible.role: Accessible.MenuItem
    Accessible.name: text

    contentItem: Text {
        leftPadding: 27
        text: item.text
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: Theme.fontBody
        font.family: Theme.fontFamily
        color: item.pressed ? Theme.textQuiet : Theme.textBody
    }
    background: Rectangle {
        implicitHeight: 36
        color: item.hovered ? Theme.hoverShade : "transparent"
    }
}
