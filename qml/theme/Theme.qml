pragma Singleton
import QtQuick 2.12

// Fonts, colours and sizes the window's documents share, named by what they
// are for.
QtObject {
    readonly property string fontFamily: "Microsoft YaHei"

    readonly property int fontSmall: 12
    readonly property int fontBody: 14

    readonly property color textBody: "#333333"
    readonly property color textQuiet: "#999999"
    readonly property color textFaint: "#bbbbbb"
    readonly property color textName: "#818F94"
    readonly property color textAlert: "#ff4823"
    readonly property color link: "#3998ff"

    readonly property color bubble: "#F2F5F6"
    readonly property color card: "#ffffff"
    readonly property color hairline: "#e5e5e5"
    readonly property color hoverShade: "#10000000"
    readonly property color jumpHighlight: "#fff1eb"
    readonly property color tipBorder: "#e3e5e6"
    readonly property color scrollHandle: "#dbdbdb"
}
