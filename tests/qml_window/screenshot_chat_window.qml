import QtQuick 2.12
import QtTest 1.2
import VelmoTest 1.0
import "rich_room.js" as Rows

// Not a test: writes the chat window with every kind of row to
// <artifacts>/chat_window.png. Run by the build's `screenshots` target.
Item {
    id: root
    property bool isPhoneBlind: true

    Component {
        id: roomComponent
        StandInRoom {}
    }

    TestCase {
        name: "ChatWindowScreenshot"
        when: windowShown

        function test_chat_window() {
            var room = createTemporaryObject(roomComponent, root)
            Rows.fill(room, _test_images)
            var windowComponent = Qt.createComponent("qrc:/window/ChatRoom.qml")
            var win = createTemporaryObject(windowComponent, null, { "_chat_room": room })
            verify(win, windowComponent.errorString())
            Rows.answerGroup(room, _test_images)
            // The pinned notices scroll in and the pictures decode off the GUI thread.
            wait(800)
            waitForRendering(win.contentItem)
            var saved = false
            win.contentItem.grabToImage(function(result) {
                saved = result.saveToFile(_artifact_dir + "/chat_window.png")
            })
            tryVerify(function() { return saved }, 5000)
        }
    }
}
