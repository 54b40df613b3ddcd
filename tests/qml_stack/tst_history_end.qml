import QtQuick 2.12
import QtTest 1.2

// The window over a real chat room of a small group: the history ends, and
// the view hears so. A jump to a message the archive no longer holds says
// so and goes back; reaching the top asks once and then follows the bottom
// again.
Item {
    id: root

    TextEdit {
        id: editor
        textFormat: TextEdit.RichText
    }

    TestCase {
        name: "HistoryEnd"
        when: windowShown

        property var windowComponent: Qt.createComponent("qrc:/window/ChatRoom.qml")

        function atEnd(view) {
            return view.listView.contentY + view.listView.height >= view.listView.originY + view.listView.contentHeight - 5
        }

        // The group is new: its only message is the one sent here, once the
        // service confirmed it (so that it anchors a history request).
        function openWindow() {
            verify(_real_room, "the room did not start on the local stack")
            tryVerify(function() { return _real_room.userInfo.uid !== "" }, 30000, "the room did not join")
            var win = createTemporaryObject(windowComponent, null, { "_chat_room": _real_room })
            verify(win, windowComponent.errorString())
            if (_real_room.messageList.rowCount() === 0) {
                editor.text = "the first word"
                compare(_real_room.sendMessage(editor.textDocument), 0)
            }
            tryVerify(function() { return win.chatArea.navigator.rowSeq(0) > 0 }, 20000, "the message was not confirmed")
            waitForRendering(win.contentItem)
            tryVerify(function() { return atEnd(win.chatArea) })
            return win
        }

        function test_a_quote_of_a_message_gone_from_the_archive() {
            var win = openWindow()
            var view = win.chatArea
            // Older than anything shown, so it is looked for page by page.
            view.jumpToQuoted("999999999", "1")
            tryVerify(function() { return win.toast.visible }, 20000, "no toast")
            compare(win.toast.text, "无法定位到原消息")
            verify(!view.navigator.seeking)
            verify(!view.navigator.backButton.visible)
            verify(!view.scroll.isReqHis)
            tryVerify(function() { return atEnd(view) })
            verify(!view.scroll.isLocked)
        }

        function test_reaching_the_top_asks_once_and_follows_the_bottom_again() {
            var win = openWindow()
            var view = win.chatArea
            view.listView.positionViewAtBeginning()
            view.readerScrolled()
            verify(view.scroll.isReqHis)
            tryVerify(function() { return !view.scroll.isReqHis }, 20000, "the request was never answered")
            // Content that grows now is followed again.
            view.listView.positionViewAtBeginning()
            view.contentGrew()
            tryVerify(function() { return atEnd(view) })
        }
    }
}
