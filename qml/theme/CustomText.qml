import QtQuick 2.12

// The house text style; plain text unless a caller opts into rich text.
Text {
    color: Theme.textOnDark
    font.pixelSize: Theme.fontSmall
    font.family: Theme.fontFamily
    textFormat: Text.PlainText
}
