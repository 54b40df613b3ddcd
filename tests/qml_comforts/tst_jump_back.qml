import QtQuick 2.12
import QtTest 1.2
import VelmoTest 1.0

// Jumping to a quoted or mentioning message, older history paged in on the
// way, the highlight, and the "back" button to where the reader was.
Item {
    id: root
    property bool isPhoneBlind: true

    Component {
        id: roomComponent
        StandInRoom {}
    }

    TestCase {
        name: "JumpBack"
        when: windowShown

        property var windowComponent: Qt.createComponent("qrc:/window/ChatRoom.qml")

        function row(i, extra) {
            var r = { "NickName": "用户" + i, "Uid": "u" + i, "MsgUniqueId": 1000 + i, "MsgSeq": i,
                      "Content": [{ "type": 0, "content": "第" + i + "条消息", "copyContent": "第" + i + "条消息" }],
                      "FirstLineMsg": "第" + i + "条消息" }
            for (var k in extra)
                r[k] = extra[k]
            return r
        }

        function rows(from, to) {
            var list = []
            for (var i = from; i <= to; ++i)
                list.push(row(i))
            return list
        }

        // Messages `from`..79 loaded, the last one quoting message `quoted`.
        function makeWindow(from, quoted) {
            var room = createTemporaryObject(roomComponent, root)
            for (var i = from; i < 79; ++i)
                room.addMessage(row(i))
            room.addMessage(row(79, { "Custom_data": { "replyMsgId": String(1000 + quoted), "replyMsgSeq": String(quoted),
                                                       "replyName": "用户" + quoted, "replyContent": "第" + quoted + "条消息" } }))
            var win = createTemporaryObject(windowComponent, null, { "_chat_room": room })
            verify(win, windowComponent.errorString())
            waitForRendering(win.contentItem)
            tryVerify(function() { return atEnd(win.chatArea) })
            return win
        }

        function atEnd(view) {
            return view.listView.contentY + view.listView.height >= view.listView.originY + view.listView.contentHeight - 5
        }

        function topRowId(view) {
            var list = view.listView
            var r = list.indexAt(list.width / 2, list.contentY + 1)
            return view.navigator.rowMsgId(r)
        }

        // How far the message's row starts above the view's top edge.
        function shownOffset(win, msgId) {
            var list = win.chatArea.listView
            var item = list.itemAtIndex(win._chat_room.setPosTo(msgId))
            return list.contentY - item.y
        }

        // Clicks the reply quote at the top of the newest message's bubble.
        function clickQuote(view) {
            var last = view.listView.itemAtIndex(view.listView.count - 1)
            var bubble = findChild(last, "bubble")
            verify(bubble, "no bubble")
            mouseClick(bubble, 30, 20)
        }

        function historyRequests(room) {
            return room.calls.filter(function(c) { return c === "requestHistoryMsg()" }).length
        }

        function screenshot(win, name) {
            var done = false
            win.contentItem.grabToImage(function(result) { done = result.saveToFile(_artifact_dir + "/" + name + ".png") })
            tryVerify(function() { return done }, 5000)
        }

        function test_quote_of_a_loaded_message_and_back_to_the_bottom() {
            var win = makeWindow(40, 50)
            var view = win.chatArea
            clickQuote(view)
            compare(topRowId(view), "1050")
            compare(view.navigator.highlightMsgId, "1050")
            verify(view.scroll.isLocked)
            verify(view.navigator.backButton.visible)
            mouseClick(view.navigator.backButton)
            tryVerify(function() { return atEnd(view) })
            verify(!view.scroll.isLocked)
            verify(!view.navigator.backButton.visible)
            // The highlight lasts a moment only.
            tryCompare(view.navigator, "highlightMsgId", "", 3000)
        }

        function test_back_returns_to_the_same_place() {
            var win = makeWindow(40, 60)
            var view = win.chatArea
            view.pageBy(-1)
            view.pageBy(-1)
            var placeId = topRowId(view)
            var placeOffset = shownOffset(win, placeId)
            verify(view.scroll.isLocked)
            view.jumpToQuoted("1060", "60")
            compare(topRowId(view), "1060")
            mouseClick(view.navigator.backButton)
            compare(topRowId(view), placeId)
            // The same message at the same height in the view.
            fuzzyCompare(shownOffset(win, placeId), placeOffset, 1)
            verify(view.scroll.isLocked)
        }

        function test_quote_above_the_loaded_rows_pages_history_in() {
            var win = makeWindow(40, 10)
            var room = win._chat_room
            var view = win.chatArea
            clickQuote(view)
            compare(historyRequests(room), 1)
            verify(view.navigator.seeking)
            verify(!win.toast.visible)
            // A page without it: the next one is asked for, anchored at the new top row.
            room.addHistory(rows(20, 39))
            tryVerify(function() { return historyRequests(room) === 2 })
            room.addHistory(rows(0, 19))
            tryCompare(view.navigator, "seeking", false)
            compare(topRowId(view), "1010")
            compare(view.navigator.highlightMsgId, "1010")
            verify(!view.scroll.isReqHis)
            verify(!win.toast.visible)
            waitForRendering(win.contentItem)
            screenshot(win, "jump_highlight_back")
            mouseClick(view.navigator.backButton)
            tryVerify(function() { return atEnd(view) })
        }

        // (A message older than the whole history: tst_jump_stack, on a real room.)
        function test_a_message_that_no_longer_exists_keeps_the_toast() {
            // Its sequence number lies between loaded rows: no page is asked for.
            var gone = makeWindow(40, 60)
            gone._chat_room.markRevoked("1060", false)
            var requestsBefore = historyRequests(gone._chat_room)
            gone.chatArea.jumpToQuoted("1060x", "45")
            compare(historyRequests(gone._chat_room), requestsBefore)
            compare(gone.toast.text, "无法定位到原消息")
        }

        // A busy room that kept only its newest 30 rows: messages 0..`last`
        // arrived live, so the first ones were let go.
        function makeBusyWindow(last, quoteOf) {
            var room = createTemporaryObject(roomComponent, root)
            room.setWindowRows(30)
            for (var i = 0; i < last; ++i)
                room.addLiveMessage(row(i))
            room.addLiveMessage(row(last, quoteOf < 0 ? {} : {
                "Custom_data": { "replyMsgId": String(1000 + quoteOf), "replyMsgSeq": String(quoteOf),
                                 "replyName": "用户" + quoteOf, "replyContent": "第" + quoteOf + "条消息" } }))
            var win = createTemporaryObject(windowComponent, null, { "_chat_room": room })
            verify(win, windowComponent.errorString())
            waitForRendering(win.contentItem)
            tryVerify(function() { return atEnd(win.chatArea) })
            compare(room.messageList.rowCount(), 30)
            return win
        }

        // Answers each history request with the 20 messages before the top
        // row, as the archive does, while live messages keep arriving; stops
        // when the search ends.
        function answerPagesDuringTraffic(win, firstLive) {
            var room = win._chat_room
            var navigator = win.chatArea.navigator
            for (var page = 0; page < 4 && navigator.seeking; ++page) {
                var asked = historyRequests(room)
                compare(asked, page + 1)
                var top = navigator.rowSeq(0)
                room.addHistory(rows(Math.max(0, top - 20), top - 1))
                room.addLiveMessage(row(firstLive + page))
                tryVerify(function() { return !navigator.seeking || historyRequests(room) > asked })
            }
        }

        function shownInView(win, msgId) {
            var list = win.chatArea.listView
            var item = list.itemAtIndex(win._chat_room.setPosTo(msgId))
            return item !== null && item.y >= list.contentY - 1 && item.y + item.height <= list.contentY + list.height + 1
        }

        function test_quote_of_a_message_the_bounded_list_let_go_is_paged_back() {
            var win = makeBusyWindow(59, 5)
            var room = win._chat_room
            var view = win.chatArea
            clickQuote(view)
            verify(view.navigator.seeking)
            answerPagesDuringTraffic(win, 100)
            verify(!view.navigator.seeking)
            verify(!win.toast.visible)
            compare(topRowId(view), "1005")
            compare(view.navigator.highlightMsgId, "1005")
            // Back at the bottom the live messages that came meanwhile are
            // in, and the list is bounded again.
            mouseClick(view.navigator.backButton)
            tryVerify(function() { return atEnd(view) })
            compare(room.messageList.rowCount(), 30)
            compare(view.navigator.rowMsgId(29), "1101")
        }

        function test_mention_the_held_rows_let_go_is_paged_back() {
            var win = makeBusyWindow(39, -1)
            var room = win._chat_room
            var view = win.chatArea
            view.pageBy(-1)
            verify(view.scroll.isLocked)
            room.addLiveMention(row(40), "用户40")
            // More arrive than the held rows keep: the mention is let go.
            for (var i = 41; i < 80; ++i)
                room.addLiveMessage(row(i))
            verify(view.tipText.indexOf("用户40") >= 0 && view.tipText.indexOf("回复了你") >= 0, view.tipText)
            view.tipClicked()
            answerPagesDuringTraffic(win, 200)
            verify(!view.navigator.seeking)
            verify(!win.toast.visible)
            compare(view.navigator.highlightMsgId, "1040")
            verify(shownInView(win, "1040"))
            verify(view.navigator.backButton.visible)
        }

        function test_mention_tip_and_clicked_notification_show_the_message() {
            var win = makeWindow(40, 50)
            var room = win._chat_room
            var view = win.chatArea
            view.pageBy(-1)
            view.pageBy(-1)
            room.addMessage(row(80))
            room.newMessageReceived(view.listView.count - 1, "用户80")
            verify(view.scroll.tipShown)
            view.tipClicked()
            compare(view.navigator.highlightMsgId, "1080")
            verify(view.navigator.backButton.visible)

            // A notification's click asks the room to show one message.
            room.showMessageRequested("1045")
            compare(view.navigator.highlightMsgId, "1045")
            var r = room.setPosTo("1045")
            var item = view.listView.itemAtIndex(r)
            verify(item && item.y >= view.listView.contentY && item.y + item.height <= view.listView.contentY + view.listView.height)
            verify(findChild(item, "jumpHighlight").visible)
        }
    }
}
