import QtQuick 2.12
import QtQuick.Controls 2.12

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
        font.pixelSize: 14
        font.family: "Microsoft YaHei"
        color: item.pressed ? "#999999" : "#333333"
    }
    background: Rectangle {
        implicitHeight: 36
        color: item.hovered ? "#10000000" : "transparent"
    }
}
