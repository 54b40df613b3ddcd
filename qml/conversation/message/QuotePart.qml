import QtQuick 2.12
import "../../theme"

// The quoted message at the head of a reply; a click asks to show it.
Item {
    id: quote
    required property string name
    required property string content
    property real maxWidth: 274
    signal clicked()

    width: Math.min(maxWidth, Math.max(quoteName.implicitWidth, quoteText.implicitWidth) + 20)
    height: 50
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("引用 %1").arg(quoteName.text)
    Accessible.onPressAction: quote.clicked()
    Rectangle {
        width: parent.width
        height: 45
        color: quoteArea.containsMouse ? Theme.hoverShade : Theme.bubble
        Text {
            id: quoteName
            x: 0
            y: 4
            width: parent.width - 10
            text: quote.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.bold: true
            font.pixelSize: Theme.fontSmall
            font.family: Theme.fontFamily
            color: Theme.textQuiet
        }
        Text {
            id: quoteText
            y: 24
            width: parent.width - 10
            text: quote.content
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: Theme.fontSmall
            font.family: Theme.fontFamily
            color: Theme.textQuiet
        }
    }
    Rectangle {
        y: 49
        width: parent.width
        height: 1
        color: Theme.hairline
    }
    MouseArea {
        id: quoteArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: quote.clicked()
    }
}
