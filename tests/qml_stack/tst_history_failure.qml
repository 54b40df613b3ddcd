import QtQuick 2.12
import QtTest 1.2

// The window over a real chat room whose IM server is cut (killed by its
// pid): requests for older history bring no page, and the view stops waiting
// for them. Reaching the top lets the list follow the bottom again, a jump
// to a quoted message gives up with "无法定位到原消息" and goes back, and
// once the server is back the next request is answered.
Item {
    id: root

    TextEdit {
        id: editor
        textFormat: TextEdit.RichText
    }

    TestCase {
        name: "HistoryFailure"
        when: windowShown

        property var windowComponent: Qt.createComponent("qrc:/window/ChatRoom.qml")

        function atEnd(view) {
            return view.listView.contentY + view.listView.height >= view.listView.originY + view.listView.contentHeight - 5
        }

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

        SignalSpy {
            id: notices
            target: _real_room
            signalName: "showErrorMsg"
        }

        SignalSpy {
            id: pages
            target: _real_room
            signalName: "historyMessageReceived"
        }

        function noticed(text) {
            for (var i = 0; i < notices.count; ++i) {
                if (notices.signalArguments[i][0] === text)
                    return true
            }
            return false
        }

        function test_history_while_the_server_is_cut() {
            var win = openWindow()
            var view = win.chatArea
            notices.clear()
            verify(_im_server.kill(), "the IM server was not killed")
            tryVerify(function() { return noticed("群聊服务器已断开连接") }, 30000, "the room did not hear of the cut")

            view.listView.positionViewAtBeginning()
            view.readerScrolled()
            verify(view.scroll.isReqHis)
            tryVerify(function() { return !view.scroll.isReqHis }, 20000, "the view still waits for the page")
            view.listView.positionViewAtBeginning()
            view.contentGrew()
            tryVerify(function() { return atEnd(view) })

            view.jumpToQuoted("999999999", "1")
            tryVerify(function() { return win.toast.visible && win.toast.text === "无法定位到原消息" }, 20000,
                      "the jump did not give up")
            verify(!view.navigator.seeking)
            verify(!view.navigator.backButton.visible)
            verify(!view.scroll.isReqHis)
            tryVerify(function() { return atEnd(view) })
            verify(!view.scroll.isLocked)

            // Once the server is back (the library reconnects on its own),
            // a request is answered again.
            verify(_im_server.restart(), "the IM server did not start again")
            pages.clear()
            tryVerify(function() {
                if (!view.scroll.isReqHis) {
                    view.listView.positionViewAtBeginning()
                    view.readerScrolled()
                }
                return pages.count > 0
            }, 60000, "no request after the cut was answered")
        }
    }
}
