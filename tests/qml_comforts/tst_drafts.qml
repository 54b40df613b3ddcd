import QtQuick 2.12
import QtTest 1.2
import VelmoTest 1.0

// Drafts as the user meets them: what was being written comes back when the
// group is opened again, for that user only, and is gone once sent.
Item {
    id: root
    property bool isPhoneBlind: true

    Component {
        id: roomComponent
        StandInRoom {}
    }

    TestCase {
        name: "Drafts"
        when: windowShown

        property var windowComponent: Qt.createComponent("qrc:/window/ChatRoom.qml")

        function makeRoom(owner) {
            var room = createTemporaryObject(roomComponent, root)
            for (var i = 0; i < 3; ++i)
                room.addMessage({ "NickName": "晚风", "Uid": "u1", "MsgUniqueId": 1001 + i, "MsgSeq": 1 + i,
                                  "Content": [{ "type": 0, "content": "大家好" + i, "copyContent": "大家好" + i }],
                                  "FirstLineMsg": "大家好" + i })
            room.setDraftOwner(owner)
            return room
        }

        function makeWindow(room) {
            compare(windowComponent.status, Component.Ready, windowComponent.errorString())
            var win = createTemporaryObject(windowComponent, null, { "_chat_room": room })
            verify(win)
            waitForRendering(win.contentItem)
            return win
        }

        function inputOf(win) {
            var input = findChild(win.contentItem, "messageInput")
            verify(input, "no editor")
            return input
        }

        function plainText(input) {
            return input.textEdit.getText(0, input.textEdit.length)
        }

        function saved(room) {
            return room.draft.restore()
        }

        function screenshot(win, name) {
            var done = false
            win.contentItem.grabToImage(function(result) { done = result.saveToFile(_artifact_dir + "/" + name + ".png") })
            tryVerify(function() { return done }, 5000)
        }

        function writeDraft(owner) {
            var room = makeRoom(owner)
            var win = makeWindow(room)
            var input = inputOf(win)
            input.textEdit.insert(0, "今晚八点老地方见")
            input.addImg(_test_images.small)
            win.replyMessage("晚风", "大家好0", "1001", "u1", "1")
            tryVerify(function() {
                var draft = saved(room)
                return draft.reply && draft.reply.msgId === "1001" && draft.html.indexOf("今晚八点") >= 0
                    && draft.html.indexOf("<img") >= 0
            }, 3000, "the draft was not written")
            win.destroy()
            room.destroy()
            wait(0)
        }

        function test_draft_comes_back_when_the_group_opens_again() {
            writeDraft("alice")
            var win = makeWindow(makeRoom("alice"))
            var input = inputOf(win)
            compare(plainText(input).indexOf("今晚八点老地方见"), 0)
            verify(input.textEdit.text.indexOf("<img") >= 0, "the picture did not come back")
            verify(input.hasReply)
            compare(input.replyName, "晚风")
            compare(input.replyMsgId, "1001")
            // A taller send area, so that the whole draft shows.
            win.cutLineBottom = 260
            input.textEdit.cursorPosition = 0
            waitForRendering(win.contentItem)
            screenshot(win, "draft_restored")
        }

        function test_another_account_never_sees_it() {
            writeDraft("alice")
            var room = makeRoom("bob")
            var win = makeWindow(room)
            var input = inputOf(win)
            compare(plainText(input), "")
            verify(!input.hasReply)

            // Logging in as alice in the same window brings hers; back to bob, none.
            room.setDraftOwner("alice")
            compare(plainText(input).indexOf("今晚八点老地方见"), 0)
            verify(input.hasReply)
            room.setDraftOwner("bob")
            compare(plainText(input), "")
            verify(!input.hasReply)
            // Bob's empty editor did not wipe alice's draft.
            room.setDraftOwner("alice")
            compare(plainText(input).indexOf("今晚八点老地方见"), 0)
        }

        function test_text_typed_before_login_becomes_the_users_draft() {
            var room = makeRoom("")
            var win = makeWindow(room)
            var input = inputOf(win)
            input.textEdit.insert(0, "登录前写的")
            room.setDraftOwner("carol")
            compare(plainText(input), "登录前写的")
            tryVerify(function() { return (saved(room).html || "").indexOf("登录前写的") >= 0 }, 3000)
        }

        function test_sending_forgets_the_draft() {
            writeDraft("dave")
            var room = makeRoom("dave")
            var win = makeWindow(room)
            var input = inputOf(win)
            verify(_keys.activate(win))
            input.textEdit.forceActiveFocus()
            _keys.click(win, Qt.Key_Return)
            compare(room.calls.filter(function(c) { return c.indexOf("sendMessage(") === 0 }).length, 1)
            compare(plainText(input), "")
            tryVerify(function() { return saved(room).html === undefined }, 3000)
            win.destroy()
            var again = makeWindow(makeRoom("dave"))
            compare(plainText(inputOf(again)), "")
        }
    }
}
