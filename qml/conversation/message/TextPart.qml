import QtQuick 2.12
import "../../theme"

// A text part: the chat room's escaped HTML with its own anchors and
// emoticon images. Latin text wraps at word boundaries and breaks anywhere
// only inside a word longer than the line; CJK text breaks between any two
// characters.
Text {
    required property var part
    property real maxWidth: 274

    signal linkOpened(string link)

    width: Math.min(implicitWidth, maxWidth)
    text: part.content
    textFormat: Text.RichText
    wrapMode: Text.Wrap
    lineHeight: 1
    font.pixelSize: Theme.fontBody
    font.family: Theme.fontFamily
    color: Theme.textBody
    Accessible.role: Accessible.StaticText
    Accessible.name: part.copyContent || ""
    onLinkActivated: linkOpened(link)

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
