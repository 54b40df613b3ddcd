import QtQuick 2.12
import QtQuick.Window 2.12
import QtTest 1.2

// Every icon of the family at the size the windows show it, on the
// background it sits on, saved as one contact sheet.
TestCase {
    name: "IconSheet"
    when: windowShown

    readonly property var shownSizes: ({
        "anchor.svg": [24, 14], "group_leader.svg": [24, 14], "group_manager.svg": [33, 14],
        "send_error.svg": [20, 20], "reply_close.svg": [15, 15], "emotion_left.svg": [6, 14],
        "emotion_right.svg": [6, 14], "barrage_tips_corner_day.svg": [14, 6],
        "combox_cornor.svg": [9, 5], "selected.svg": [16, 16], "unselected.svg": [16, 16],
        "img_left.svg": [44, 44], "img_right.svg": [44, 44], "play.png": [54, 54],
        "vod_avatar.png": [10, 11], "link_default.png": [64, 64], "default_avatar.png": [40, 40],
        "progressBarHandle.png": [16, 16], "volumeControl.png": [16, 20],
        "error_icon1.png": [168, 110], "error_icon2.png": [168, 110]
    })
    readonly property var darkBackground: ["videoPlay.svg", "videoPause.svg", "videoMute.svg",
                                           "videoNotMute.svg", "play.png"]

    Component {
        id: sheetComponent
        Window {
            width: 760
            height: 520
            color: "#ffffff"
            property alias grid: grid
            Flow {
                id: grid
                anchors.fill: parent
                anchors.margins: 10
                spacing: 6
                Repeater {
                    model: _fixtures.icons
                    Rectangle {
                        readonly property var size: shownSizes[modelData] || [36, 36]
                        readonly property alias icon: icon
                        width: Math.max(size[0] + 16, label.implicitWidth + 8)
                        height: size[1] + 30
                        color: darkBackground.indexOf(modelData) >= 0 ? "#333333" : "#E3E5E6"
                        Image {
                            id: icon
                            x: (parent.width - width) / 2
                            y: 6
                            width: parent.size[0]
                            height: parent.size[1]
                            sourceSize: Qt.size(width, height)
                            source: "qrc:/images/" + modelData
                        }
                        Text {
                            id: label
                            anchors.bottom: parent.bottom
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: modelData
                            font.pixelSize: 9
                            color: parent.color === "#333333" ? "#ffffff" : "#333333"
                        }
                    }
                }
            }
        }
    }

    function test_every_named_image_loads() {
        var sheet = sheetComponent.createObject(null)
        sheet.show()
        // The names the windows refer to; each must be in the family.
        var needed = ["anchor.svg", "barrage_tips_corner_day.svg", "close.svg", "close_hover.svg",
            "combox_cornor.svg", "default_avatar.png", "down_arrow.svg", "emoji.svg", "emoji_click.svg",
            "emotion_left.svg", "emotion_right.svg", "error_icon1.png", "error_icon2.png", "fix.svg",
            "fixed.svg", "group_leader.svg", "group_manager.svg", "image.svg", "image_click.svg",
            "img_left.svg", "img_right.svg", "left_arrow.svg", "link_default.png", "maximize.svg",
            "minimize.svg", "msg_tips_down.svg", "play.png", "progressBarHandle.png", "reduction.svg",
            "refresh.svg", "reply_close.svg", "selected.svg", "send_error.svg", "unselected.svg",
            "up_arrow.svg", "videoMute.svg", "videoNotMute.svg", "videoPause.svg", "videoPlay.svg",
            "vod_avatar.png", "volumeControl.png"]
        for (var n = 0; n < needed.length; ++n)
            verify(_fixtures.icons.indexOf(needed[n]) >= 0, needed[n] + " is missing")
        var cells = sheet.grid.children
        for (var i = 0; i < cells.length; ++i) {
            if (!cells[i].icon)
                continue
            tryCompare(cells[i].icon, "status", Image.Ready)
        }
        waitForRendering(sheet.contentItem)
        verify(_fixtures.saveScreenshot(sheet, "icon_sheet") !== "")
        sheet.destroy()
    }
}
