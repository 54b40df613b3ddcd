import QtQuick 2.12
import QtTest 1.2
import VelmoTest 1.0

// The chat window frame: toast, mute timer, split line, group info, pinned
// notices and the title bar's buttons.
Item {
    id: root
    property bool isPhoneBlind: true

    Component {
        id: roomComponent
        StandInRoom {}
    }

    TestCase {
        name: "ChatWindow"
        when: windowShown

        property var windowComponent: Qt.createComponent("qrc:/window/ChatRoom.qml")

        function makeWindow() {
            var room = createTemporaryObject(roomComponent, root)
            compare(windowComponent.status, Component.Ready, windowComponent.errorString())
            var win = createTemporaryObject(windowComponent, null, { "_chat_room": room })
            verify(win)
            waitForRendering(win.contentItem)
            return win
        }

        // "pointType" is text, as the base-info request hands it over.
        function baseInfo(win, status, topList, pointType) {
            win._chat_room.baseInfoResult(status, { "groupId": "g1", "groupName": "夜跑小队", "online": 42,
                                                    "icon": "", "profile": "<b>每晚</b>九点",
                                                    "hasEmoFunc": true, "hasImgFunc": false,
                                                    "pointType": pointType === undefined ? "1" : pointType },
                                          topList || [])
        }

        function test_toast_width_data() {
            return [
                { tag: "short text keeps the minimum", text: "好", maxWidth: 0 },
                { tag: "long text grows with it", text: "这是一条相当长的提示，用来测量吐司的宽度规则", maxWidth: 0 },
                { tag: "wrapped text stays at its width", text: "这是一条相当长的提示，用来测量吐司的宽度规则", maxWidth: 120 },
            ]
        }

        function test_toast_width(data) {
            var win = makeWindow()
            var toast = win.toast
            toast.maxWidth = data.maxWidth
            toast.show(data.text, 3000)
            verify(toast.visible)
            compare(toast.opacity, 1)
            var textWidth = toast.textWidth
            if (data.maxWidth > 0)
                verify(textWidth <= data.maxWidth)
            compare(toast.width, textWidth < 104 ? 144 : textWidth + 40)
            if (data.text.length === 1)
                compare(toast.width, 144)
            else
                verify(toast.width > 144)
        }

        function test_toast_fades_after_duration_and_hides_on_click() {
            var win = makeWindow()
            win.toast.show("稍后消失", 100)
            tryCompare(win.toast, "visible", false, 2000)
            win._chat_room.showErrorMsg("<b>来自网络</b>")
            verify(win.toast.visible)
            compare(win.toast.text, "<b>来自网络</b>")
            mouseClick(win.toast)
            verify(!win.toast.visible)
        }

        function test_black_list_timer_data() {
            var hour = 3600
            return [
                { tag: "ends in 2 hours: timer", offset: 2 * hour, inBlack: true, timer: true },
                { tag: "ends in 20 hours: no timer", offset: 20 * hour, inBlack: true, timer: false },
                { tag: "ended an hour ago", offset: -hour, inBlack: false, timer: false },
                { tag: "not black-listed", end: 0, inBlack: false, timer: false },
                { tag: "black-listed for good", end: -1, inBlack: true, timer: false },
            ]
        }

        function test_black_list_timer(data) {
            var win = makeWindow()
            var now = Date.now()
            var end = data.end !== undefined ? data.end : Math.floor(now / 1000) + data.offset
            win.applyBlackTime(end, now)
            compare(win.isInBlack, data.inBlack)
            compare(win.blackTimer.running, data.timer)
            if (data.timer)
                compare(win.blackTimer.interval, end * 1000 - now)
        }

        function test_black_list_timer_expiry_clears_the_mute() {
            var win = makeWindow()
            // Through the user info, as the room reports a mute ending in a second.
            win._chat_room.userInfo.shutupTime = Math.floor(Date.now() / 1000) + 1
            verify(win.isInBlack)
            verify(win.blackTimer.running)
            tryVerify(function() { return win._chat_room.calls.indexOf("clearShutTime()") >= 0 }, 3000)
            win._chat_room.userInfo.shutupTime = 0
            verify(!win.isInBlack)
        }

        function test_split_line_clamp_data() {
            return [
                { tag: "far up stops at 336", dy: -600, expected: 336 },
                { tag: "far down stops at 136", dy: 600, expected: 136 },
                { tag: "within range follows the mouse", dy: -40, expected: 196 },
            ]
        }

        function test_split_line_clamp(data) {
            var win = makeWindow()
            compare(win.cutLineBottom, 156)
            var y = win.height - win.cutLineBottom - 3
            mousePress(win.contentItem, 200, y)
            mouseMove(win.contentItem, 200, y + data.dy / 2)
            mouseMove(win.contentItem, 200, y + data.dy)
            mouseRelease(win.contentItem, 200, y + data.dy)
            compare(win.cutLineBottom, data.expected)
        }

        function test_group_info_error_page_and_title() {
            var win = makeWindow()
            baseInfo(win, 0)
            compare(win.errorType, 2)
            verify(win.errorPageObj)
            verify(win.errorPageObj.visible)
            waitForRendering(win.contentItem)
            baseInfo(win, 1)
            compare(win.errorType, 0)
            verify(!win.errorPageObj.visible)
            compare(win.groupName, "夜跑小队")
            verify(win._chat_room.viewReporter.calls.indexOf("show(g1,夜跑小队,42)") >= 0)
            // A periodic refresh (type 0) is no new showing of the group.
            var shown = win._chat_room.viewReporter.calls.length
            baseInfo(win, 1, [], "0")
            compare(win._chat_room.viewReporter.calls.length, shown)
            win._chat_room.groupNameChanged("夜跑小队")
            compare(win.title, "夜跑小队聊天群")
        }

        // The platform's figure shows until the room's own count comes; then
        // the count stays, whatever the platform says later.
        function test_online_number_is_the_rooms_count() {
            var win = makeWindow()
            var title = findChild(win.contentItem, "titleBar")
            baseInfo(win, 1)
            compare(title.onlineNum, 42)
            win._chat_room.onlineNumChange(4321)
            compare(title.onlineNum, 4321)
            baseInfo(win, 1, [], "0")
            compare(title.onlineNum, 4321)
            win._chat_room.onlineNumChange(4330)
            compare(title.onlineNum, 4330)
        }

        function test_pinned_notices_data() {
            var n = function(i) { return { "tag": "公告", "title": "第" + i + "条", "type": 2, "content": "", "link": "https://x/" + i } }
            return [
                { tag: "one notice: no carousel, no toggle", list: [n(1)], toggle: false },
                { tag: "three notices: carousel and toggle", list: [n(1), n(2), n(3)], toggle: true },
                { tag: "none: bar hidden", list: [], toggle: false },
            ]
        }

        function test_pinned_notices(data) {
            var win = makeWindow()
            baseInfo(win, 1, data.list)
            var noticeBar = findChild(win.contentItem, "noticeBar")
            compare(noticeBar.count, data.list.length)
            compare(noticeBar.visible, data.list.length > 0)
            if (data.list.length === 3) {
                // The carousel turns only for a reader at the window: a
                // window in the background draws nothing.
                var carousel = findChild(noticeBar, "carouselTimer")
                compare(carousel.running, win.active)
                win.requestActivate()
                tryVerify(function() { return win.active })
                verify(carousel.running)
                // A slide ends with the next notice shown in the row's place.
                carousel.triggered()
                tryCompare(noticeBar, "current", 1, 3000)
                var shownTitle = findChild(noticeBar, "topNoticeTitle")
                compare(shownTitle.text, "第2条")
                compare(shownTitle.parent.y, 0)
                // The carousel wraps from the last notice to the first.
                compare(noticeBar.nextIndex(2), 0)
                noticeBar.expanded = true
                compare(noticeBar.height, 3 * 36 + 1)
            }
        }

        function test_close_button_reports_before_closing() {
            var win = makeWindow()
            var reporter = win._chat_room.viewReporter
            // The close button is the last of the four at the strip's right.
            mouseClick(win.contentItem, win.width - 1 - 18, 1 + 18)
            compare(reporter.calls[reporter.calls.length - 1], "topBtn(g1,,4)")
            tryVerify(function() { return _app.calls.indexOf("quitChatRoom(g1)") >= 0 })
        }

        function test_pin_button_toggles_top_most() {
            var win = makeWindow()
            mouseClick(win.contentItem, win.width - 1 - 36 - 36 - 18, 19)
            verify(win.isTopMost)
            verify(win.flags & Qt.WindowStaysOnTopHint)
            mouseClick(win.contentItem, win.width - 1 - 36 - 36 - 18, 19)
            verify(!win.isTopMost)
        }

        function test_profile_popup_reachable_from_its_tag() {
            var win = makeWindow()
            baseInfo(win, 1)
            var tag = findChild(win.contentItem, "profileTagArea")
            var popup = findChild(win.contentItem, "profilePopup")
            var top = tag.mapToItem(win.contentItem, tag.width / 2, tag.height / 2)
            var into = popup.mapToItem(win.contentItem, 20, 10)
            mouseMove(win.contentItem, top.x, top.y)
            tryVerify(function() { return popup.visible })
            // Down from the tag, through the gap, into the popup, step by step.
            for (var y = top.y; y <= into.y; y += 2) {
                mouseMove(win.contentItem, top.x, y)
                verify(popup.visible, "hidden at y " + y)
            }
            wait(400)
            verify(popup.visible)
            // Leaving both, it goes.
            mouseMove(win.contentItem, win.width - 60, win.height - 60)
            tryVerify(function() { return !popup.visible }, 2000)
        }
    }
}
