import QtQuick 2.12
import QtTest 1.12
import "composer"

// Not a test: writes the send area with text, a face and a picture
// (send_area.png) and counting down a slow-mode wait (send_area_slow_mode.png)
// to <artifacts>/qml_input. Run by the build's `screenshots` target.
Item {
    width: 450
    height: 400

    WindowStandIn {
        id: chatRoomDialog
        anchors.fill: parent
        chatArea: Item {
            function setBottom() {}
        }

        MessageSendArea {
            id: sendArea
            room: _chat_room
            chatWindow: chatRoomDialog
            app: _app
            phoneBound: true
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 156
        }
    }

    TestCase {
        name: "SendAreaScreenshots"
        when: windowShown

        property var input: sendArea.messageInput
        property var edit: input.textEdit

        function init() {
            chatRoomDialog.reset()
            sendArea.sendWaitLeft = 0
            edit.clear()
            edit.forceActiveFocus()
        }

        function save(name) {
            waitForRendering(sendArea)
            // Throws when the file cannot be written.
            grabImage(sendArea).save(_files.artifacts + "/" + name + ".png")
        }

        function test_with_content() {
            edit.insert(0, "你好 hello")
            input.addEmotion(_files.face.replace("%1", "1"))
            input.addImg(_files.tall)
            save("send_area")
        }

        function test_slow_mode_countdown() {
            chatRoomDialog.slowModeSeconds = 30
            _chat_room.sendHeld(27, 30)
            edit.insert(0, "等一下再发")
            save("send_area_slow_mode")
        }
    }
}
