import QtQuick 2.12
import QtQuick.Window 2.12
import QtTest 1.2
import VelmoTest 1.0
import "qrc:/conversation"
import "qrc:/conversation/message"
import "rich_room.js" as Rows

// The message view: following the bottom, the new-message tip, history
// pages, the midnight timer, bubbles and the context menu.
Item {
    id: root
    property bool isPhoneBlind: true

    Component {
        id: roomComponent
        StandInRoom {}
    }

    Component {
        id: bubbleComponent
        MessageBaseComponent {}
    }

    Component {
        id: textPartComponent
        TextPart {}
    }

    TextMetrics {
        id: metrics
    }

    TestCase {
        name: "MessageView"
        when: windowShown

        property var windowComponent: Qt.createComponent("qrc:/window/ChatRoom.qml")

        function makeWindow(rows) {
            var room = createTemporaryObject(roomComponent, root)
            for (var i = 0; i < rows; ++i)
                room.addMessage(Rows.row(i))
            var win = createTemporaryObject(windowComponent, null, { "_chat_room": room })
            verify(win, windowComponent.errorString())
            waitForRendering(win.contentItem)
            return win
        }

        function atEnd(view) {
            return view.listView.contentY + view.listView.height >= view.listView.originY + view.listView.contentHeight - 5
        }

        // Drags the scroll bar's handle to the top, as a reader would.
        function scrollToTop(view) {
            var bar = view.scrollBar
            var handleY = bar.position * bar.height + bar.size * bar.height / 2
            // The handle's left part: its right edge lies under the window's resize grip.
            var x = bar.width - 4 - 8 + 2
            mousePress(bar, x, handleY)
            for (var y = handleY; y > 0; y -= 40)
                mouseMove(bar, x, y)
            mouseMove(bar, x, 0)
            mouseRelease(bar, x, 0)
            // Leave the bar, which counts as active while hovered.
            mouseMove(view, 10, 10)
        }

        function test_follows_bottom_and_tip_texts() {
            var win = makeWindow(30)
            var view = win.chatArea
            tryVerify(function() { return atEnd(view) })
            verify(!view.scroll.isLocked)

            // At the bottom a new message comes into sight without a tip.
            win._chat_room.addMessage(Rows.row(30))
            win._chat_room.newMessageReceived(-1, "")
            tryVerify(function() { return atEnd(view) })
            verify(!view.scroll.tipShown)
            compare(view.scroll.unreadNum, 0)

            // Scrolled away: locked, and the tip offers the way back.
            scrollToTop(view)
            verify(view.scroll.isLocked)
            verify(view.scroll.tipShown)
            compare(view.tipText, "回到底部")
            win._chat_room.addMessage(Rows.row(31))
            win._chat_room.newMessageReceived(-1, "")
            win._chat_room.addMessage(Rows.row(32))
            win._chat_room.newMessageReceived(-1, "")
            compare(view.tipText, "收到2条新消息")
            verify(!atEnd(view))

            // A mention names its sender, who may have chosen any name.
            win._chat_room.addMessage(Rows.row(33))
            win._chat_room.newMessageReceived(33, "<b>小明</b>")
            compare(view.scroll.unreadNum, 0)
            compare(view.tipText, '<font color="#333333">&lt;b&gt;小明&lt;/b&gt;</font>回复了你')

            // The first click shows the mention; the bottom is in sight, so the view is free again.
            view.tipClicked()
            compare(view.scroll.atIndex, -1)
            compare(view.scroll.sendAtName, "")
            verify(!view.scroll.isLocked)
        }

        function test_tip_click_without_mention_returns_to_bottom() {
            var win = makeWindow(40)
            var view = win.chatArea
            scrollToTop(view)
            // No older messages: the history request ends empty.
            win._chat_room.historyMessageReceived(0)
            win._chat_room.newMessageReceived(-1, "")
            verify(view.scroll.isLocked)
            view.tipClicked()
            verify(!view.scroll.isLocked)
            verify(!view.scroll.tipShown)
            compare(view.scroll.unreadNum, 0)
            tryVerify(function() { return atEnd(view) })
        }

        function test_scrolled_up_reader_holds_live_rows() {
            var win = makeWindow(30)
            var view = win.chatArea
            var model = win._chat_room.messageList
            tryVerify(function() { return atEnd(view) })
            verify(model.followingBottom)

            scrollToTop(view)
            win._chat_room.historyMessageReceived(0)
            verify(view.scroll.isLocked)
            verify(!model.followingBottom)
            // Nothing is laid out for rows nobody sees: they only count.
            win._chat_room.addLiveMessage(Rows.row(30))
            win._chat_room.addLiveMessage(Rows.row(31))
            compare(view.listView.count, 30)
            compare(view.tipText, "收到2条新消息")

            // Back at the bottom the held rows come in, and the view shows the last.
            view.tipClicked()
            verify(model.followingBottom)
            compare(view.listView.count, 32)
            tryVerify(function() { return atEnd(view) })
        }

        // While the reader rests the pointer on the list, or has a
        // message's menu open, live rows wait outside it with the tip and
        // its count, however fast they come; a moment after the pointer
        // leaves or the menu closes they come in and the list follows the
        // bottom again.
        function test_reading_pauses_the_list_data() {
            return [
                { tag: "pointer on the list", how: "pointer" },
                { tag: "a message's menu open", how: "menu" }
            ]
        }
        function test_reading_pauses_the_list(data) {
            var win = makeWindow(30)
            var view = win.chatArea
            var model = win._chat_room.messageList
            tryVerify(function() { return atEnd(view) })
            if (data.how === "pointer")
                mouseMove(view.listView, view.listView.width / 2, view.listView.height / 2)
            else
                view.scroll.isRightMenuShowed = true
            tryVerify(function() { return view.scroll.readingPaused })
            verify(!view.scroll.isLocked)
            var readAt = view.listView.contentY
            // A second of a room at 100 messages a second.
            for (var i = 30; i < 130; ++i)
                win._chat_room.addLiveMessage(Rows.row(i))
            waitForRendering(win.contentItem)
            compare(view.listView.count, 30)
            compare(view.listView.contentY, readAt)
            verify(view.scroll.tipShown)
            compare(view.tipText, "收到100条新消息")
            if (data.how === "pointer") {
                var saved = false
                win.contentItem.grabToImage(function(result) {
                    saved = result.saveToFile(_artifact_dir + "/paused_list.png")
                })
                tryVerify(function() { return saved }, 5000)
                // Over the send area, off the list.
                mouseMove(win.contentItem, 20, win.height - 30)
            } else {
                view.scroll.isRightMenuShowed = false
            }
            tryVerify(function() { return !view.scroll.readingPaused }, 5000)
            verify(model.followingBottom)
            compare(view.listView.count, 130)
            verify(!view.scroll.tipShown)
            compare(view.scroll.unreadNum, 0)
            tryVerify(function() { return atEnd(view) })
        }

        // A reader scrolled up stays where they are when the pointer leaves.
        function test_leaving_a_scrolled_up_list_keeps_it_held() {
            var win = makeWindow(30)
            var view = win.chatArea
            tryVerify(function() { return atEnd(view) })
            mouseMove(view.listView, view.listView.width / 2, view.listView.height / 2)
            tryVerify(function() { return view.scroll.readingPaused })
            view.pageBy(-1)
            verify(view.scroll.isLocked)
            win._chat_room.addLiveMessage(Rows.row(30))
            mouseMove(win.contentItem, 20, win.height - 30)
            tryVerify(function() { return !view.scroll.readingPaused }, 5000)
            verify(view.scroll.isLocked)
            compare(view.listView.count, 30)
            compare(view.tipText, "收到1条新消息")
        }

        // Pages down with the keyboard until `done` or the list stops moving.
        function pageDownUntil(win, done) {
            var view = win.chatArea
            verify(_keys.activate(win))
            view.listView.forceActiveFocus()
            for (var i = 0; i < 50 && !done(); ++i) {
                var before = view.listView.contentY
                _keys.click(win, Qt.Key_PageDown)
                if (view.listView.contentY === before && !done())
                    return
            }
        }

        // Scrolling down to the last row shown is not yet seeing the
        // messages held below it: they come in, still counted, and only the
        // newest message in sight clears the count.
        function test_scrolling_down_to_held_rows_keeps_their_count() {
            var win = makeWindow(30)
            var view = win.chatArea
            var model = win._chat_room.messageList
            tryVerify(function() { return atEnd(view) })
            scrollToTop(view)
            win._chat_room.historyMessageReceived(0)
            win._chat_room.addLiveMessage(Rows.row(30))
            win._chat_room.addLiveMessage(Rows.row(31))
            compare(view.tipText, "收到2条新消息")

            pageDownUntil(win, function() { return view.bottomRow() >= 29 })
            compare(view.bottomRow(), 29)
            compare(view.listView.count, 32)
            verify(view.scroll.isLocked)
            verify(view.scroll.tipShown)
            compare(view.tipText, "收到2条新消息")
            // Messages arriving now still wait, and count.
            win._chat_room.addLiveMessage(Rows.row(32))
            compare(view.listView.count, 32)
            compare(view.tipText, "收到3条新消息")

            pageDownUntil(win, function() { return !view.scroll.isLocked })
            compare(view.listView.count, 33)
            compare(view.bottomRow(), 32)
            verify(!view.scroll.tipShown)
            compare(view.scroll.unreadNum, 0)
            verify(model.followingBottom)
        }

        // More arrived than the held ones keep: they come in in the rows'
        // place, the reader goes on from the oldest of them, still counted.
        function test_scrolling_down_to_held_rows_past_their_bound() {
            var win = makeWindow(30)
            var view = win.chatArea
            win._chat_room.setWindowRows(12)
            tryVerify(function() { return atEnd(view) })
            scrollToTop(view)
            win._chat_room.historyMessageReceived(0)
            for (var i = 30; i < 45; ++i)
                win._chat_room.addLiveMessage(Rows.row(i))
            compare(view.tipText, "收到15条新消息")

            // The rows kept were the newest 12 of the 30.
            compare(view.listView.count, 12)
            pageDownUntil(win, function() { return view.navigator.rowMsgId(0) === "1033" })
            compare(view.navigator.rowMsgId(0), "1033")
            compare(view.listView.count, 12)
            verify(view.scroll.isLocked)
            verify(view.scroll.tipShown)
            compare(view.tipText, "收到15条新消息")
            verify(view.bottomRow() < 11)

            pageDownUntil(win, function() { return !view.scroll.isLocked })
            compare(view.bottomRow(), 11)
            verify(!view.scroll.tipShown)
            compare(view.scroll.unreadNum, 0)
        }

        function test_new_messages_ignored_while_unlocked() {
            var win = makeWindow(3)
            win._chat_room.newMessageReceived(1, "小明")
            compare(win.chatArea.scroll.atIndex, -1)
            verify(!win.chatArea.scroll.tipShown)
        }

        function test_history_pages() {
            var win = makeWindow(30)
            var view = win.chatArea
            scrollToTop(view)
            verify(view.scroll.isReqHis)
            compare(win._chat_room.calls.filter(function(c) { return c === "requestHistoryMsg()" }).length, 1)

            // An empty page lets the next scroll to the top ask again.
            win._chat_room.historyMessageReceived(0)
            verify(!view.scroll.isReqHis)

            var page = []
            for (var i = 0; i < 30; ++i)
                page.push(Rows.row(-100 + i))
            win._chat_room.addHistory(page)
            tryCompare(view.scroll, "isReqHis", false)
            // The message that was first stays at the top of the view.
            var topRow = view.listView.indexAt(10, view.listView.contentY + 1)
            compare(topRow, 30)
        }

        function test_midnight_first_interval_data() {
            return [
                { tag: "23:00", date: new Date(2024, 0, 1, 23, 0, 0), expected: 3600 * 1000 },
                { tag: "midnight", date: new Date(2024, 0, 1, 0, 0, 0), expected: 24 * 3600 * 1000 },
                { tag: "12:30:15", date: new Date(2024, 0, 1, 12, 30, 15), expected: (11 * 3600 + 29 * 60 + 45) * 1000 },
            ]
        }

        function test_midnight_first_interval(data) {
            var win = makeWindow(0)
            compare(win.chatArea.midnightTimer.firstMidnightInterval(data.date), data.expected)
            verify(win.chatArea.midnightTimer.running)
            win.chatArea.midnightTimer.triggered()
            compare(win.chatArea.midnightTimer.interval, 24 * 3600 * 1000)
            verify(win._chat_room.calls.indexOf("refreshMsgTime()") >= 0)
        }

        function test_picture_size_data() {
            return [
                { tag: "1000 x 500 fits 269 wide", image: "wide", width: 269, height: 134.5 },
                { tag: "200 x 100 at its own size", image: "small", width: 200, height: 100 },
            ]
        }

        function test_picture_size(data) {
            var bubble = createTemporaryObject(bubbleComponent, root, {
                "parts": [{ "type": 1, "content": _test_images[data.image], "preview": "", "imgIndex": 0 }] })
            tryCompare(bubble, "width", data.width + 20)
            compare(bubble.height, data.height + 15)
        }

        // A picture address the window may not load arrives empty; one the
        // picture network refuses ends in error: both show the default
        // picture (128 x 128) instead of an empty bubble.
        function test_refused_picture_shows_default_data() {
            return [
                { tag: "address kept from the window", content: "" },
                { tag: "load refused", content: "file:///no/such/picture.png" },
            ]
        }

        function test_refused_picture_shows_default(data) {
            var bubble = createTemporaryObject(bubbleComponent, root, {
                "parts": [{ "type": 1, "content": data.content, "preview": "", "imgIndex": 0 }] })
            tryCompare(bubble, "width", 128 + 20)
            compare(bubble.height, 128 + 15)
        }

        // Latin text wraps between words, and breaks inside a word only
        // when the word alone is longer than the line; CJK text breaks
        // between any two characters. The line is as wide as `fitsFirst`.
        function test_text_wraps_at_words_data() {
            return [
                // Breaking anywhere would give "aaaaaa bbb" / "bbb cccccc".
                { tag: "Latin words stay whole", text: "aaaaaa bbbbbb cccccc", fitsFirst: "aaaaaa bbb", lines: 3 },
                { tag: "an over-long word breaks anywhere", text: "aaaaaaaaaaaaaaaaaaaaaaaa",
                  fitsFirst: "aaaaaaaaaaaa", lines: 2 },
                { tag: "CJK breaks between characters", text: "一二三四五六七八九十一二三四五六七八九十",
                  fitsFirst: "一二三四五六七", lines: 3 },
            ]
        }

        function test_text_wraps_at_words(data) {
            var oneLine = createTemporaryObject(textPartComponent, root, { "part": Rows.textPart(data.text), "maxWidth": 1000 })
            metrics.font = oneLine.font
            metrics.text = data.fitsFirst
            var width = metrics.advanceWidth + 2
            var text = createTemporaryObject(textPartComponent, root, { "part": Rows.textPart(data.text), "maxWidth": width })
            compare(Math.round(text.contentHeight / oneLine.contentHeight), data.lines)
            verify(text.width <= width)
        }

        function test_long_bubble_is_cut() {
            var lines = []
            for (var i = 0; i < 40; ++i)
                lines.push("第" + i + "行")
            var bubble = createTemporaryObject(bubbleComponent, root, { "parts": [Rows.textPart(lines.join("<br>"))] })
            verify(bubble.isCut)
            compare(bubble.height, 388)
            var footer = findChild(bubble, "expandFooter")
            verify(footer.visible)
            compare(footer.children[1].text, "显示隐藏内容")
            mouseClick(footer)
            verify(!bubble.isCut)
            verify(bubble.height > 388)
            verify(!footer.visible)
        }

        // Expanding is the reader's choice for that message: the row that
        // shows it again after scrolling away and back (rows are reused for
        // other messages) shows it whole, and the rows it was reused for
        // stay cut.
        function test_expanded_message_stays_expanded_when_its_row_is_reused() {
            var lines = []
            for (var i = 0; i < 40; ++i)
                lines.push("第" + i + "行")
            var room = createTemporaryObject(roomComponent, root)
            for (var r = 0; r < 30; ++r)
                room.addMessage(Rows.row(r, { "Content": [Rows.textPart(lines.join("<br>"))] }))
            var win = createTemporaryObject(windowComponent, null, { "_chat_room": room })
            waitForRendering(win.contentItem)
            var list = win.chatArea.listView
            var bubbleAt = function(index) {
                list.positionViewAtIndex(index, ListView.Beginning)
                list.forceLayout()
                return findChild(list.itemAtIndex(index), "bubble")
            }
            var bubble = bubbleAt(2)
            verify(bubble.isCut)
            mouseClick(findChild(bubble, "expandFooter"))
            verify(!bubble.isCut)

            bubbleAt(29)
            verify(bubbleAt(20).isCut)
            verify(bubbleAt(10).isCut)
            verify(!bubbleAt(2).isCut)
            verify(bubbleAt(3).isCut)
        }

        function test_short_bubble_is_whole() {
            var bubble = createTemporaryObject(bubbleComponent, root, { "parts": [Rows.textPart("短")] })
            verify(!bubble.isCut)
            verify(bubble.height < 60)
        }

        function test_copy_html() {
            var bubble = createTemporaryObject(bubbleComponent, root, {
                "parts": [Rows.textPart("a&lt;b"), { "type": 1, "content": "file:///p.png", "preview": "", "imgIndex": 0 }] })
            compare(bubble.allMsg,
                    '<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; '
                    + '-qt-block-indent:0; text-indent:0px;">a&lt;b</p><img src="file:///p.png">')
        }

        function test_context_menu_data() {
            return [
                { tag: "other's message, member", self: false, auth: 1, status: 2,
                  items: ["回复", "复制", "举报"] },
                { tag: "other's message, admin", self: false, auth: 2, status: 2,
                  items: ["回复", "撤回", "复制", "举报"] },
                { tag: "own message", self: true, auth: 1, status: 2,
                  items: ["回复", "撤回", "复制"] },
                { tag: "failed to send", self: true, auth: 1, status: 3, items: [] },
            ]
        }

        function test_context_menu(data) {
            var room = createTemporaryObject(roomComponent, root)
            room.userInfo.memberRole = data.auth
            room.addMessage(Rows.row(0, { "IsSelf": data.self, "MsgStatus": data.status }))
            var win = createTemporaryObject(windowComponent, null, { "_chat_room": room })
            waitForRendering(win.contentItem)
            var delegate = win.chatArea.listView.itemAtIndex(0)
            var bubble = findChild(delegate, "bubble")
            verify(bubble)
            mousePress(bubble, 10, 10, Qt.RightButton)
            mouseRelease(bubble, 10, 10, Qt.RightButton)
            var menu = win.chatArea.messageMenu
            compare(menu.opened || menu.visible, data.items.length > 0)
            if (data.items.length === 0)
                return
            var shown = []
            for (var i = 0; i < menu.count; ++i)
                if (menu.itemAt(i).shown)
                    shown.push(menu.itemAt(i).text)
            compare(shown, data.items)
            menu.close()
        }

        // Copy and reply act at once and are reported with their own codes
        // (the dialogs' entries report when confirmed).
        function test_menu_click_reported_data() {
            return [
                { tag: "copy", item: "复制", code: 1 },
                { tag: "reply", item: "回复", code: 2 }
            ]
        }

        function test_menu_click_reported(data) {
            var win = makeWindow(1)
            var bubble = findChild(win.chatArea.listView.itemAtIndex(0), "bubble")
            mousePress(bubble, 10, 10, Qt.RightButton)
            mouseRelease(bubble, 10, 10, Qt.RightButton)
            var menu = win.chatArea.messageMenu
            tryVerify(function() { return menu.opened })
            var entry = null
            for (var i = 0; i < menu.count; ++i)
                if (menu.itemAt(i).text === data.item)
                    entry = menu.itemAt(i)
            verify(entry, "no entry " + data.item)
            mouseClick(entry)
            var calls = win._chat_room.viewReporter.calls
            var last = calls[calls.length - 1]
            verify(/^rightMenu\(.*,\d+,u0\)$/.test(last), last)
            compare(last.split(",").slice(-2)[0], String(data.code))
        }

        // A preview that arrives while its row is shown appears once: the row
        // follows the model, which already holds the card when it is announced.
        function test_late_link_preview_shows_one_card() {
            var win = makeWindow(3)
            var card = { "msgId": "1002", "type": 3, "vid": "v9", "title": "回放", "cover": _test_images.cover, "name": "阿杰" }
            win._chat_room.deliverLinkPreview(card)
            var view = win.chatArea.listView
            var bubble = findChild(view.itemAtIndex(2), "bubble")
            compare(bubble.parts.length, 2)
            compare(bubble.parts[1].vid, "v9")
            compare(win._chat_room.messageList.rowCount(), 3)
        }

        // What the reader opens from a row (the sender's live room, a card)
        // is opened by the window and reported with its kind of jump.
        function test_opening_from_a_row_data() {
            var img = _test_images
            return [
                { tag: "sender's live room", extra: { "RoomId": "8001" }, onAvatar: true,
                  opened: "openLiveRoom(8001)", jump: "jump(g1,,1,8001)" },
                { tag: "live-room card", extra: { "Content": [{ "type": 2, "cover": img.cover, "title": "直播间", "avatar": "",
                                                                "name": "晚风", "roomId": "8002" }] },
                  opened: "openLiveRoom(8002)", jump: "jump(g1,,2,8002)" },
                { tag: "video card", extra: { "Content": [{ "type": 3, "cover": img.cover, "title": "回放", "name": "阿杰", "vid": "v9" }] },
                  opened: "requestVideoUrl(v9)", jump: "jump(g1,,3,v9)" },
                { tag: "web card", extra: { "Content": [{ "type": 4, "img": "", "title": "清单", "desc": "",
                                                          "url": "https://example.org/gear" }] },
                  opened: "openLink(https://example.org/gear)", jump: "jump(g1,,4,https://example.org/gear)" },
            ]
        }

        function test_opening_from_a_row(data) {
            var room = createTemporaryObject(roomComponent, root)
            room.addMessage(Rows.row(0, data.extra))
            var win = createTemporaryObject(windowComponent, null, { "_chat_room": room })
            waitForRendering(win.contentItem)
            var appCallsBefore = _app.calls.length
            var rowItem = win.chatArea.listView.itemAtIndex(0)
            if (data.onAvatar)
                mouseClick(rowItem, 14 + 16, rowItem.contentY + 16)
            else
                mouseClick(findChild(rowItem, "bubble"), 10 + 60, 5 + 60)
            var opened = room.calls.concat(_app.calls.slice(appCallsBefore))
            verify(opened.indexOf(data.opened) >= 0, JSON.stringify(opened))
            var reported = room.viewReporter.calls
            compare(reported[reported.length - 1], data.jump)
        }

        // A sender without a live room: the picture opens the member card
        // (a sender with one still opens the room, above), for every reader.
        function test_sender_without_a_room_opens_the_member_card() {
            var room = createTemporaryObject(roomComponent, root)
            room.addMessage(Rows.row(0, { "AdminIdentity": 2 }))
            var win = createTemporaryObject(windowComponent, null, { "_chat_room": room })
            waitForRendering(win.contentItem)
            var appCallsBefore = _app.calls.length
            var rowItem = win.chatArea.listView.itemAtIndex(0)
            mouseClick(rowItem, 14 + 16, rowItem.contentY + 16)
            tryVerify(function() { return win.memberCard !== null })
            compare(win.memberCard.uid, "u0")
            compare(win.memberCard.nickName, "用户0")
            compare(win.memberCard.memberRole, 2)
            compare(_app.calls.length, appCallsBefore)
            win.memberCard.destroy()
        }

        // A cover is kept decoded (and drawn from a texture) at the size its
        // card shows, not at the size of the video frame it was taken from.
        function test_card_cover_decoded_at_the_shown_size() {
            var room = createTemporaryObject(roomComponent, root)
            room.addMessage(Rows.row(0, { "Content": [{ "type": 3, "cover": _test_images.frame, "title": "回放",
                                                   "name": "阿杰", "vid": "v9" }] }))
            var win = createTemporaryObject(windowComponent, null, { "_chat_room": room })
            waitForRendering(win.contentItem)
            var cover = findChild(win.chatArea.listView.itemAtIndex(0), "cardCover")
            tryCompare(cover, "status", Image.Ready)
            var decoded = findChild(cover, "picture")
            var scale = Screen.devicePixelRatio
            verify(decoded.implicitWidth <= Math.ceil(cover.width * scale) + 1, decoded.implicitWidth)
            verify(decoded.implicitHeight <= Math.ceil(cover.height * scale) + 1, decoded.implicitHeight)
        }

        // The bubble shows what its row holds: when the quoted message is
        // taken back, the row stops quoting it and the quote leaves.
        function test_quote_leaves_when_its_message_is_taken_back() {
            var room = createTemporaryObject(roomComponent, root)
            room.addMessage(Rows.row(0))
            room.addMessage(Rows.row(1, { "Custom_data": { "replyMsgId": "1000", "replyName": "用户0", "replyContent": "第0条消息" } }))
            var win = createTemporaryObject(windowComponent, null, { "_chat_room": room })
            waitForRendering(win.contentItem)
            var quoting = function() { return findChild(win.chatArea.listView.itemAtIndex(1), "bubble") }
            verify(quoting().hasQuote)
            var quotedHeight = quoting().height
            room.markRevoked("1000", false)
            tryVerify(function() { return !quoting().hasQuote })
            tryVerify(function() { return quoting().height < quotedHeight })
        }

        // The viewer steps on from its picture after a busy room let go of
        // the picture's row: the row is paged back from the history, and
        // only the history's end is the end of the pictures.
        function test_viewer_steps_from_a_picture_whose_row_was_let_go() {
            var room = createTemporaryObject(roomComponent, root)
            room.picturesFromModel = true
            room.setWindowRows(6)
            var picture = function(i) {
                return Rows.row(i, { "Img_Count": 1, "Content": [{ "type": 1, "content": _test_images.small,
                                                               "preview": _test_images.small + "#" + i, "imgIndex": 0 }] })
            }
            var page = [picture(0)]
            for (var i = 1; i < 5; ++i)
                page.push(Rows.row(i))
            page.push(picture(5))
            for (i = 0; i < page.length; ++i)
                room.addMessage(page[i])
            var win = createTemporaryObject(windowComponent, null, { "_chat_room": room })
            waitForRendering(win.contentItem)
            win.openImageViewer(_test_images.small + "#5", 0, "1005")
            var viewer = win.imageDlg
            verify(viewer)
            // A flood lets the rows of both pictures go.
            for (i = 6; i < 12; ++i)
                room.addLiveMessage(Rows.row(i))
            compare(room.messageList.contains("1005"), false)

            // Each step pages the rows back: the list, following the bottom
            // again after each, lets them go again.
            var historyRequests = function() {
                return room.calls.filter(function(c) { return c === "requestHistoryMsg()" }).length
            }
            var steps = [{ "direction": -1, "to": 0 }, { "direction": 1, "to": 5 }, { "direction": -1, "to": 0 }]
            for (i = 0; i < steps.length; ++i) {
                room.reset()
                viewer.getImage(steps[i].direction)
                compare(historyRequests(), 1)
                room.addHistory(page)
                tryCompare(viewer, "msgId", String(1000 + steps[i].to))
                compare(String(viewer.source), _test_images.small + "#" + steps[i].to)
                verify(!viewer.toast.visible)
                verify(!win.chatArea.scroll.isLocked)
            }

            // Before the first picture: older pages until the history ends.
            room.reset()
            viewer.getImage(-1)
            room.addHistory(page)
            tryCompare(room, "calls", ["requestHistoryMsg()", "requestHistoryMsg()"])
            room.historyMessageReceived(0)
            tryCompare(viewer.toast, "text", "已经没有图片了")
            verify(viewer.toast.visible)
            compare(viewer.msgId, "1000")
            viewer.destroy()
        }

        // A history page that cannot be read ends a picture step where it
        // is: the viewer stays on its picture without saying the pictures
        // ended, the list is let go, and the next step asks again.
        function test_viewer_step_whose_page_fails_stays_on_its_picture() {
            var room = createTemporaryObject(roomComponent, root)
            room.picturesFromModel = true
            room.addMessage(Rows.row(0, { "Img_Count": 1, "Content": [{ "type": 1, "content": _test_images.small,
                                                                  "preview": _test_images.small + "#0", "imgIndex": 0 }] }))
            room.addMessage(Rows.row(1))
            var win = createTemporaryObject(windowComponent, null, { "_chat_room": room })
            waitForRendering(win.contentItem)
            win.openImageViewer(_test_images.small + "#0", 0, "1000")
            var viewer = win.imageDlg
            verify(viewer)
            room.reset()
            viewer.getImage(-1)
            compare(room.calls, ["requestHistoryMsg()"])
            room.historyRequestFailed(6015)
            verify(!win.chatArea.scroll.isReqHis)
            verify(!win.chatArea.scroll.isLocked)
            compare(viewer.msgId, "1000")
            verify(!viewer.toast.visible)
            viewer.getImage(-1)
            compare(room.calls, ["requestHistoryMsg()", "requestHistoryMsg()"])
            viewer.destroy()
        }

        function test_quote_of_missing_message_toasts() {
            var win = makeWindow(2)
            win.chatArea.jumpToQuoted("424242")
            // Looked for in older history first; the history ends without it.
            verify(win._chat_room.calls.indexOf("requestHistoryMsg()") >= 0)
            win._chat_room.historyMessageReceived(0)
            compare(win.toast.text, "无法定位到原消息")
            verify(win.toast.visible)
        }

        // What a screen reader is given: every control and picture it would
        // announce has a name, and the window's main controls are there by name.
        function test_screen_reader_names() {
            var room = richRoom()
            var win = createTemporaryObject(windowComponent, null, { "_chat_room": room })
            showRichWindow(win)
            compare(_accessible.unnamed(win), [])
            var names = _accessible.names(win)
            var expected = ["刷新", "置顶", "最小化", "关闭", "在线成员 128", "公告 本周六城市夜跑活动报名中",
                            "展开", "晚风 第1条消息", "视频 城市夜跑路线推荐：十公里的风景", "跑步装备清单",
                            "表情", "图片", "消息输入框", "发送"]
            for (var i = 0; i < expected.length; ++i)
                verify(names.indexOf(expected[i]) >= 0, "not announced: " + expected[i])

            // The context menu's entries, on 阿杰's message near the bottom.
            var view = win.chatArea.listView
            var bubble = findChild(view.itemAtIndex(view.count - 2), "bubble")
            verify(bubble)
            mousePress(bubble, 10, 10, Qt.RightButton)
            mouseRelease(bubble, 10, 10, Qt.RightButton)
            tryVerify(function() { return _accessible.names(win).indexOf("举报") >= 0 }, 3000, "menu entries not announced")
            compare(_accessible.unnamed(win), [])
            win.chatArea.messageMenu.close()

            // A dialog window: the report notice with its reasons.
            var dialog = win.createNotice({ "noticeType": 2, "uid": "u1", "msgId": "1001" })
            verify(dialog)
            waitForRendering(dialog.contentItem)
            compare(_accessible.unnamed(dialog), [])
            var dialogNames = _accessible.names(dialog)
            verify(dialogNames.indexOf("举报") >= 0, JSON.stringify(dialogNames))
            verify(dialogNames.indexOf("取消") >= 0, JSON.stringify(dialogNames))
            dialog.destroy()
        }

        function richRoom() {
            var room = createTemporaryObject(roomComponent, root)
            Rows.fill(room, _test_images)
            return room
        }

        function showRichWindow(win) {
            Rows.answerGroup(win._chat_room, _test_images)
            wait(800)
            waitForRendering(win.contentItem)
        }
    }
}
