import QtQuick 2.12
import QtQuick.Window 2.12
import QtTest 1.2
import VelmoTest 1.0

// The "以下为新消息" divider: above the first message that arrived while the
// window was inactive; gone when the reader sends or the group is opened again.
Item {
    id: root
    property bool isPhoneBlind: true

    Component {
        id: roomComponent
        StandInRoom {}
    }

    // Another program's window, to take the focus away.
    Component {
        id: otherWindow
        Window { width: 100; height: 100; visible: true }
    }

    TestCase {
        name: "UnreadDivider"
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

        // Here the window system reports a window left at once: unless a
        // test says otherwise, nothing that arrived before counts as unseen.
        function makeWindow(focusSettleMs) {
            var room = createTemporaryObject(roomComponent, root)
            for (var i = 0; i < 6; ++i)
                room.addMessage(row(i))
            var win = createTemporaryObject(windowComponent, null, { "_chat_room": room })
            verify(win, windowComponent.errorString())
            win.chatArea.focusSettleMs = focusSettleMs === undefined ? 0 : focusSettleMs
            waitForRendering(win.contentItem)
            verify(_keys.activate(win))
            return win
        }

        function arrive(win, i, extra) {
            win._chat_room.addMessage(row(i, extra))
            win._chat_room.newMessageReceived(-1, "")
        }

        function leaveWindow() {
            var other = createTemporaryObject(otherWindow, null)
            verify(_keys.activate(other))
            return other
        }

        function dividerAbove(win, msgId) {
            var list = win.chatArea.listView
            var item = list.itemAtIndex(win._chat_room.setPosTo(msgId))
            var divider = item ? findChild(item, "unreadDivider") : null
            return divider !== null && divider.visible
        }

        function test_marks_the_first_unseen_message_until_the_reader_sends() {
            var win = makeWindow()
            var view = win.chatArea
            // Read while the window is active: no divider.
            arrive(win, 6)
            compare(view.scroll.unreadDividerRow, -1)

            leaveWindow()
            verify(!win.active)
            arrive(win, 7, { "IsSelf": true })
            arrive(win, 8)
            arrive(win, 9)
            compare(view.scroll.unreadDividerRow, 8)
            tryVerify(function() { return dividerAbove(win, "1008") })
            verify(!dividerAbove(win, "1009"))

            // Back in the window, the divider still shows where the new ones begin.
            verify(_keys.activate(win))
            arrive(win, 10)
            compare(view.scroll.unreadDividerRow, 8)
            waitForRendering(win.contentItem)
            var done = false
            win.contentItem.grabToImage(function(result) { done = result.saveToFile(_artifact_dir + "/unread_divider.png") })
            tryVerify(function() { return done }, 5000)

            // Older history above keeps it on the same message.
            win._chat_room.addHistory([row(-2), row(-1)])
            compare(view.scroll.unreadDividerRow, 10)

            // Sending clears it.
            var input = findChild(win.contentItem, "messageInput")
            input.textEdit.insert(0, "我看到了")
            input.textEdit.forceActiveFocus()
            _keys.click(win, Qt.Key_Return)
            compare(view.scroll.unreadDividerRow, -1)
            verify(!dividerAbove(win, "1008"))
        }

        // X11 tells a program its window lost the keyboard 400 ms late: a
        // message that came in that moment, while the window still seemed
        // active, was not seen and is marked once the window is known left.
        function test_a_message_arriving_as_the_reader_leaves_is_marked() {
            var win = makeWindow(1000)
            var view = win.chatArea
            arrive(win, 6)
            arrive(win, 7)
            compare(view.scroll.unreadDividerRow, -1)
            leaveWindow()
            verify(!win.active)
            compare(view.scroll.unreadDividerRow, 6)
            tryVerify(function() { return dividerAbove(win, "1006") })
            arrive(win, 8)
            compare(view.scroll.unreadDividerRow, 6)
        }

        // The reader's own message just sent, then another's in the same
        // moment: the divider goes above the other's, the first unseen one.
        function test_own_message_before_the_late_one_is_passed_over() {
            var win = makeWindow(1000)
            var view = win.chatArea
            arrive(win, 6, { "IsSelf": true })
            arrive(win, 7)
            leaveWindow()
            verify(!win.active)
            compare(view.scroll.unreadDividerRow, 7)
            tryVerify(function() { return dividerAbove(win, "1007") })
        }

        function test_each_absence_moves_it_and_reopening_clears_it() {
            var win = makeWindow()
            var view = win.chatArea
            var other = leaveWindow()
            arrive(win, 6)
            compare(view.scroll.unreadDividerRow, 6)
            verify(_keys.activate(win))
            verify(_keys.activate(other))
            arrive(win, 7)
            compare(view.scroll.unreadDividerRow, 7)
            // The parent opens the group again.
            win._chat_room.activeWindow()
            compare(view.scroll.unreadDividerRow, -1)
        }
    }
}
