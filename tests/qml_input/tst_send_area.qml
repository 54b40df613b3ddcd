import QtQuick 2.12
import QtTest 1.12
import "composer"

Item {
    id: root
    width: 450
    height: 400
    property bool isPhoneBlind: true

    WindowStandIn {
        id: chatRoomDialog
        anchors.fill: parent
        chatArea: conversation

        Item {
            id: conversation
            property int bottomCalls: 0
            function setBottom() { bottomCalls += 1 }
        }

        MessageSendArea {
            id: sendArea
            room: _chat_room
            chatWindow: chatRoomDialog
            app: _app
            phoneBound: root.isPhoneBlind
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 156
        }
    }

    TestCase {
        id: testCase
        name: "SendArea"
        when: windowShown

        property var input: sendArea.messageInput
        property var edit: input.textEdit

        function init() {
            chatRoomDialog.reset()
            root.isPhoneBlind = true
            _recorder.clear()
            _chat_room.sendResult = 0
            _chat_room.fileOutOfSize = false
            conversation.bottomCalls = 0
            sendArea.sendWaitLeft = 0
            input.clearReply()
            edit.clear()
            edit.forceActiveFocus()
        }

        function typeText(text) {
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function sent(name) {
            var calls = _recorder.callsOf(name)
            compare(calls.length, 1, name + " calls")
            return calls[0].args
        }

        function insertedImages() {
            edit.forceActiveFocus()
            _chat_room.sendResult = -1
            keyClick(Qt.Key_Return)
            return _chat_room.sentImages
        }

        function test_length_is_cut_at_500() {
            var longText = ""
            for (var i = 0; i < 520; ++i)
                longText += String.fromCharCode(0x4e00 + i % 50)
            edit.insert(0, longText)
            compare(edit.length, 500)
            compare(chatRoomDialog.lastToast, "最多支持500个字符")
            compare(chatRoomDialog.lastToastDuration, 3000)
            compare(edit.getText(0, 500), longText.substring(0, 500))
            edit.cursorPosition = edit.length
            keyClick("x")
            compare(edit.length, 500)
            compare(chatRoomDialog.toastCount, 2)
        }

        function test_enter_data() {
            return [
                { tag: "accepted", result: 0, blocks: ["hello"], left: "" },
                { tag: "refused", result: -1, blocks: ["hello"], left: "hello" },
                { tag: "refused by the IM service", result: 6014, blocks: ["hello"], left: "hello" }
            ]
        }
        function test_enter(data) {
            _chat_room.sendResult = data.result
            typeText("hello")
            keyClick(Qt.Key_Return)
            compare(sent("sendMessage")[0], data.blocks)
            compare(edit.getText(0, edit.length), data.left)
            compare(_chat_room.sentBlocks.length, 1, "Enter adds no line")
            compare(conversation.bottomCalls, data.result === 0 ? 1 : 0)
        }

        function test_send_button_refused_keeps_editor() {
            _chat_room.sendResult = -1
            mouseClick(findChild(sendArea, "sendButton"))
            compare(_recorder.count("sendMessage"), 1)
            compare(edit.length, 0)
            typeText("ab")
            mouseClick(findChild(sendArea, "sendButton"))
            compare(edit.getText(0, edit.length), "ab")
        }

        function test_ctrl_enter_breaks_the_line_data() {
            return [
                { tag: "middle", text: "abcd", at: 2, key: Qt.Key_Return, blocks: ["ab", "cd"] },
                { tag: "end", text: "abcd", at: 4, key: Qt.Key_Enter, blocks: ["abcd", ""] },
                { tag: "empty editor", text: "", at: 0, key: Qt.Key_Return, blocks: ["", ""] }
            ]
        }
        function test_ctrl_enter_breaks_the_line(data) {
            typeText(data.text)
            edit.cursorPosition = data.at
            keyClick(data.key, Qt.ControlModifier)
            compare(_recorder.count("sendMessage"), 0)
            compare(edit.cursorPosition, data.at + 1)
            mouseClick(findChild(sendArea, "sendButton"))
            compare(_chat_room.sentBlocks, data.blocks)
        }

        function test_picture_size_data() {
            return [
                { tag: "60x40 at its size", file: "small", size: "0x0" },
                { tag: "400x200 at height 68", file: "wide", size: "136x68" },
                { tag: "100x200 at height 68", file: "tall", size: "34x68" }
            ]
        }
        function test_picture_size(data) {
            input.addImg(_files[data.file])
            compare(insertedImages(), [_files[data.file] + " " + data.size])
        }

        function test_picture_too_large_is_not_inserted() {
            _chat_room.fileOutOfSize = true
            findChild(sendArea, "pictureButton").parent.parent.pictureChosen(_files.wide)
            compare(sent("isFileOutOfSize"), [_files.wide])
            compare(chatRoomDialog.lastToast, "您上传的图片过大")
            compare(chatRoomDialog.lastToastDuration, 3000)
            compare(edit.length, 0)
        }

        function test_emotion_is_46_square() {
            var face = _files.face.replace("%1", "3")
            input.addEmotion(face)
            compare(insertedImages(), [face + " 46x46"])
        }

        function test_reply_is_sent_with_its_keys() {
            chatRoomDialog.replyMessage("小明<b>", "第一行\n第二行", "m1", "u1", "42")
            var preview = findChild(input, "replyPreview")
            verify(preview && preview.visible)
            compare(findChild(preview, "replyName").text, "小明<b>：")
            compare(findChild(preview, "replyContent").text, "第一行")
            verify(edit.activeFocus)
            typeText("ok")
            grabImage(sendArea).save(_files.artifacts + "/send_area_reply.png")
            keyClick(Qt.Key_Return)
            var args = sent("sendReply")
            compare(args[0], ["ok"])
            compare(args[1], { "replyName": "小明<b>", "replyContent": "第一行\n第二行",
                               "replyMsgId": "m1", "replyMsgSeq": "42" })
            compare(args[2], "u1")
            verify(!input.hasReply)
            typeText("next")
            keyClick(Qt.Key_Return)
            compare(_recorder.count("sendMessage"), 1)
        }

        function test_refused_reply_keeps_the_reply() {
            chatRoomDialog.replyMessage("小明", "原文", "m1", "u1", "42")
            _chat_room.sendResult = -1
            typeText("ok")
            keyClick(Qt.Key_Return)
            verify(input.hasReply)
            compare(edit.getText(0, edit.length), "ok")
        }

        function test_reply_dropped_when_taken_back_data() {
            return [
                { tag: "quoted message", msgId: "m1", kept: false },
                { tag: "another message", msgId: "m2", kept: true }
            ]
        }
        function test_reply_dropped_when_taken_back(data) {
            chatRoomDialog.replyMessage("小明", "原文", "m1", "u1", "42")
            _chat_room.revokeMsgReceived(data.msgId)
            compare(input.hasReply, data.kept)
            typeText("after")
            keyClick(Qt.Key_Return)
            compare(_recorder.count("sendReply"), data.kept ? 1 : 0)
            compare(_recorder.count("sendMessage"), data.kept ? 0 : 1)
        }

        function test_reply_close_icon() {
            chatRoomDialog.replyMessage("小明", "原文", "m1", "u1", "42")
            mouseClick(findChild(input, "replyClose"))
            verify(!input.hasReply)
        }

        function test_write_ban_without_phone() {
            root.isPhoneBlind = false
            verify(!findChild(sendArea, "messageInput").visible)
            verify(!findChild(sendArea, "sendButton").visible)
            var link = findChild(sendArea, "phoneBindLink")
            compare(link.text, "绑定手机号后")
            grabImage(sendArea).save(_files.artifacts + "/send_area_no_phone.png")
            mouseClick(link)
            var url = sent("openClientWeb")[0]
            compare(url, "https://velmo.localhost/member/cp#phone")
            compare(input.sendMessage(1), -1)
            compare(_recorder.count("sendMessage"), 0)
        }

        function test_write_ban_black_listed_data() {
            var end = new Date(2031, 4, 6, 7, 8, 9)
            return [
                { tag: "without end", time: -1, text: "永久" },
                { tag: "until a time", time: Math.floor(end.getTime() / 1000), text: "截止到2031-05-06 07:08" }
            ]
        }
        function test_write_ban_black_listed(data) {
            chatRoomDialog.inBlackTime = data.time
            chatRoomDialog.isInBlack = true
            var end = findChild(sendArea, "blackListEnd")
            compare(end.text, "黑名单生效期：<font color='#ff5352'>" + data.text + "</font>")
            verify(!findChild(sendArea, "messageInput").visible)
            grabImage(sendArea).save(_files.artifacts + "/send_area_black_" + data.time + ".png")
        }

        function test_tools_follow_the_group_data() {
            return [
                { tag: "member, nothing allowed", auth: 1, emo: false, img: false, emoShown: false, imgShown: false },
                { tag: "member, pictures", auth: 1, emo: false, img: true, emoShown: false, imgShown: true },
                { tag: "member, emoticons", auth: 1, emo: true, img: false, emoShown: true, imgShown: false },
                { tag: "administrator", auth: 2, emo: false, img: false, emoShown: true, imgShown: true }
            ]
        }
        function test_tools_follow_the_group(data) {
            chatRoomDialog.authType = data.auth
            chatRoomDialog.hasEmoFunc = data.emo
            chatRoomDialog.hasImgFunc = data.img
            compare(findChild(sendArea, "emotionButton").visible && sendArea.showTools, data.emoShown)
            compare(findChild(sendArea, "pictureButton").visible && sendArea.showTools, data.imgShown)
        }

        function buttonText() {
            return findChild(sendArea, "sendButtonText").text
        }

        // In slow mode a member's send holds the button for the mode's
        // seconds; Enter meanwhile sends nothing and keeps the text.
        function test_slow_mode_holds_after_a_send_data() {
            return [
                { tag: "member", authType: 1, held: true },
                { tag: "administrator", authType: 2, held: false },
                { tag: "owner", authType: 3, held: false }
            ]
        }
        function test_slow_mode_holds_after_a_send(data) {
            chatRoomDialog.authType = data.authType
            chatRoomDialog.slowModeSeconds = 30
            compare(findChild(sendArea, "sendHint").text, "慢速模式：每30秒可发言一次")
            typeText("one")
            keyClick(Qt.Key_Return)
            compare(_recorder.count("sendMessage"), 1)
            compare(buttonText(), data.held ? "30秒" : "发送")
            typeText("two")
            keyClick(Qt.Key_Return)
            compare(_recorder.count("sendMessage"), data.held ? 1 : 2)
            compare(edit.getText(0, edit.length), data.held ? "two" : "")
            // The button sends nothing either (a free user's empty editor is the room's to refuse).
            mouseClick(findChild(sendArea, "sendButton"))
            compare(_recorder.count("sendMessage"), data.held ? 1 : 3)
        }

        // A refusal names the wait and the mode: the button counts it down
        // and lets the message go once it is over.
        function test_refusal_counts_down_then_sends() {
            _chat_room.sendHeld(2, 10)
            compare(findChild(sendArea, "sendHint").text, "慢速模式：每10秒可发言一次")
            compare(buttonText(), "2秒")
            typeText("later")
            mouseClick(findChild(sendArea, "sendButton"))
            compare(_recorder.count("sendMessage"), 0)
            tryCompare(findChild(sendArea, "sendButtonText"), "text", "发送", 5000)
            mouseClick(findChild(sendArea, "sendButton"))
            compare(_recorder.count("sendMessage"), 1)
            compare(edit.length, 0)
        }
    }
}
