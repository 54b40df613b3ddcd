import QtQuick 2.12

// The house text style; plain text unless a caller opts into rich text.
Text {
    color: "#ffffff"
    font.pixelSize: 12
    font.family: "Microsoft YaHei"
    textFormat: Text.PlainText
}
