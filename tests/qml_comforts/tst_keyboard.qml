import QtQuick 2.12
import QtTest 1.2
import VelmoTest 1.0

// The keyboard: Page Up / Page Down page the conversation from an empty
// editor or the list, Ctrl+End goes back to the bottom, Ctrl+W closes what
// Escape closes, and Enter / Ctrl+Enter keep their meaning.
Item {
    id: root
    property bool isPhoneBlind: true

    Component {
        id: roomComponent
        StandInRoom {}
    }

    TestCase {
        name: "Keyboard"
        when: windowShown

        property var windowComponent: Qt.createComponent("qrc:/window/ChatRoom.qml")

        function makeWindow() {
            var room = createTemporaryObject(roomComponent, root)
            for (var i = 0; i < 40; ++i)
                room.addMessage({ "NickName": "用户" + i, "Uid": "u" + i, "MsgUniqueId": 1000 + i, "MsgSeq": i,
                                  "Content": [{ "type": 0, "content": "第" + i + "条消息", "copyContent": "第" + i + "条消息" }],
                                  "FirstLineMsg": "第" + i + "条消息" })
            var win = createTemporaryObject(windowComponent, null, { "_chat_room": room })
            verify(win, windowComponent.errorString())
            waitForRendering(win.contentItem)
            verify(_keys.activate(win))
            tryVerify(function() { return atEnd(win.chatArea) })
            return win
        }

        function atEnd(view) {
            return view.listView.contentY + view.listView.height >= view.listView.originY + view.listView.contentHeight - 5
        }

        function editorOf(win) {
            var input = findChild(win.contentItem, "messageInput")
            input.textEdit.forceActiveFocus()
            return input
        }

        function test_page_keys_from_an_empty_editor_and_ctrl_end() {
            var win = makeWindow()
            var view = win.chatArea
            editorOf(win)
            var bottomY = view.listView.contentY
            _keys.click(win, Qt.Key_PageUp)
            _keys.click(win, Qt.Key_PageUp)
            verify(view.listView.contentY < bottomY - view.listView.height)
            verify(view.scroll.isLocked)
            verify(view.scroll.tipShown)
            waitForRendering(win.contentItem)
            var done = false
            win.contentItem.grabToImage(function(result) { done = result.saveToFile(_artifact_dir + "/keyboard_page_up.png") })
            tryVerify(function() { return done }, 5000)

            _keys.click(win, Qt.Key_PageDown)
            _keys.click(win, Qt.Key_PageDown)
            _keys.click(win, Qt.Key_PageDown)
            verify(atEnd(view))
            verify(!view.scroll.isLocked)
            verify(!view.scroll.tipShown)

            _keys.click(win, Qt.Key_PageUp)
            verify(view.scroll.isLocked)
            _keys.click(win, Qt.Key_End, Qt.ControlModifier)
            verify(atEnd(view))
            verify(!view.scroll.isLocked)
            verify(!view.scroll.tipShown)
        }

        function test_page_keys_move_the_caret_when_there_is_text() {
            var win = makeWindow()
            var view = win.chatArea
            var input = editorOf(win)
            input.textEdit.insert(0, "写到一半")
            var y = view.listView.contentY
            _keys.click(win, Qt.Key_PageUp)
            compare(view.listView.contentY, y)
            verify(!view.scroll.isLocked)
            compare(input.textEdit.getText(0, input.textEdit.length), "写到一半")
        }

        function test_list_with_focus_pages_and_ctrl_end_unlocks() {
            var win = makeWindow()
            var view = win.chatArea
            var input = editorOf(win)
            input.textEdit.insert(0, "不受影响")
            view.listView.forceActiveFocus()
            var y = view.listView.contentY
            _keys.click(win, Qt.Key_PageUp)
            verify(view.listView.contentY < y)
            verify(view.scroll.isLocked)
            _keys.click(win, Qt.Key_End, Qt.ControlModifier)
            verify(atEnd(view))
            verify(!view.scroll.isLocked)
            compare(input.textEdit.getText(0, input.textEdit.length), "不受影响")
        }

        function test_enter_sends_and_ctrl_enter_breaks_the_line() {
            var win = makeWindow()
            var input = editorOf(win)
            input.textEdit.insert(0, "第一行")
            input.textEdit.cursorPosition = input.textEdit.length
            _keys.click(win, Qt.Key_Return, Qt.ControlModifier)
            compare(win._chat_room.calls.filter(function(c) { return c.indexOf("sendMessage") === 0 }).length, 0)
            _keys.click(win, Qt.Key_Return)
            compare(win._chat_room.calls.filter(function(c) { return c.indexOf("sendMessage") === 0 }).length, 1)
            compare(input.textEdit.length, 0)
        }

        function test_ctrl_w_closes_what_escape_closes() {
            var win = makeWindow()
            // The member page.
            win.panelType = 1
            _keys.click(win, Qt.Key_W, Qt.ControlModifier)
            compare(win.panelType, 0)

            // A notice dialog.
            var dialog = win.createNotice({ "noticeType": 2, "uid": "u1", "msgId": "1001" })
            verify(dialog)
            verify(_keys.activate(dialog))
            var closed = false
            dialog.Component.destruction.connect(function() { closed = true })
            _keys.click(dialog, Qt.Key_W, Qt.ControlModifier)
            tryVerify(function() { return closed })

            // A pinned notice.
            win.openTopNotice("开播通知", "今晚八点")
            var notice = win.topNoticeDlg
            verify(_keys.activate(notice))
            _keys.click(notice, Qt.Key_W, Qt.ControlModifier)
            tryVerify(function() { return !notice.visible })

            // The image viewer.
            win.openImageViewer(_test_images.small, 0, "1001")
            var viewer = win.imageDlg
            verify(viewer)
            verify(_keys.activate(viewer))
            var viewerClosed = false
            viewer.Component.destruction.connect(function() { viewerClosed = true })
            _keys.click(viewer, Qt.Key_W, Qt.ControlModifier)
            tryVerify(function() { return viewerClosed })
        }
    }
}
