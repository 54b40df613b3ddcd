pragma Singleton
import QtQuick 2.12

// Fonts, colours and sizes the window's documents share, named by what they
// are for. Several names may share a value: they are separate choices whose
// values happen to agree.
QtObject {
    readonly property string fontFamily: "Microsoft YaHei"

    readonly property int fontTiny: 8
    readonly property int fontCaption: 10
    readonly property int fontSmall: 12
    readonly property int fontBody: 14
    readonly property int fontTitle: 16

    // Text.
    readonly property color textBody: "#333333"
    readonly property color textSecondary: "#666666"
    readonly property color textQuiet: "#999999"
    readonly property color textFaint: "#bbbbbb"
    readonly property color textName: "#818F94"
    readonly property color textHint: "#818f94"
    readonly property color textTitle: "#535e62"
    readonly property color textAlert: "#ff4823"
    readonly property color textWarning: "#ff5352"
    readonly property color textOnAccent: "#ffffff"
    readonly property color textOnDark: "#ffffff"
    readonly property color link: "#3998ff"
    readonly property color icon: "#535e62"

    // The accent: buttons, tags, the toast and the player's progress.
    readonly property color accent: "#ff4823"
    readonly property color accentFill: "#ff5e24"
    readonly property color accentBorder: "#ffbdb0"
    readonly property color accentTint: "#10ff4823"
    readonly property color selection: "#ff5d23"
    readonly property color progress: "#ff5d23"

    // Surfaces and lines.
    readonly property color surface: "#ffffff"
    readonly property color titleBar: "#e3e5e6"
    readonly property color bubble: "#F2F5F6"
    readonly property color card: "#ffffff"
    readonly property color avatarPlaceholder: "#dfe3e5"
    readonly property color jumpHighlight: "#fff1eb"
    readonly property color hairline: "#e5e5e5"
    readonly property color divider: "#e9e9eb"
    readonly property color dividerFaint: "#50e9e9eb"
    readonly property color dividerAlert: "#ffc9b8"
    readonly property color tabSeparator: "#eae9e9"
    readonly property color frameBorder: "#e3e5e6"
    readonly property color outline: "#cccccc"
    readonly property color panelBorder: "#dddddd"
    readonly property color softBorder: "#efefef"
    readonly property color buttonBorder: "#aeb3b5"

    // States.
    readonly property color hoverShade: "#10000000"
    readonly property color hoverShadeLight: "#08000000"
    readonly property color hoverFill: "#efefef"

    // Scroll bars.
    readonly property color scrollHandle: "#dbdbdb"
    readonly property color listScrollHandle: "#ff5d20"
    readonly property color editorScrollHandle: "#858585"
    readonly property color scrollTrack: "#00ffffff"

    // Shadows and overlays.
    readonly property color shadowTip: "#14000000"
    readonly property color shadowMenu: "#1a000000"
    readonly property color shadowPopup: "#22000000"
    readonly property color shadowPanel: "#26000000"
    readonly property color shadowDialog: "#33000000"
    readonly property color overlayDark: "#b0000000"

    // The video player.
    readonly property color playerBar: "#80222222"
    readonly property color videoShade: "#000000"
    readonly property color progressTrack: "#e2e2e2"
    readonly property color volumeTrack: "#32ffd8b1"
    // Sizes and spacings of the chat window.
    // The corners of the window's frame and of the conversation's tip.
    readonly property int frameRadius: 3
    // The title bar: the member page and the error page start below it.
    readonly property int titleBarHeight: 36
    // The line the user drags to share the height between the
    // conversation and the send area, and the send area's first, least and
    // greatest height below it.
    readonly property int splitLineHeight: 5
    readonly property int sendAreaHeight: 156
    readonly property int sendAreaMinHeight: 136
    readonly property int sendAreaMaxHeight: 336
    // The send area's row of tools (emoticons, pictures).
    readonly property int toolRowHeight: 36
    // The conversation's tip ("回到底部", new messages, a mention) and its
    // distance from the corner.
    readonly property int tipHeight: 34
    readonly property int tipMargin: 14
    // What a message row keeps beside its text (avatar, margins, bubble
    // padding): the text is at most the window's width less this.
    readonly property int rowTextInset: 176
}
