import QtQuick 2.12
import QtQuick.Window 2.12

// The chat window of one group.
Window {
    id: chatRoomDialog

    property var _chat_room: null
    property bool loggedIn: true
    property string toastText: ""

    width: 800
    height: 640
    minimumWidth: 600
    minimumHeight: 480
    visible: true
    color: "#ffffff"
    title: _chat_room ? _chat_room.groupId() : ""

    Connections {
        target: _chat_room
        function onActiveWindow() {
            chatRoomDialog.show()
            chatRoomDialog.raise()
            chatRoomDialog.requestActivate()
        }
        function onShowErrorMsg(_msg) {
            chatRoomDialog.toastText = _msg
            toastTimer.restart()
        }
    }

    Connections {
        target: _app
        function onLoginStatusChanged(_is_logined) {
            chatRoomDialog.loggedIn = _is_logined
        }
    }

    onClosing: {
        if (_chat_room)
            _app.quitChatRoom(_chat_room.groupId())
        chatRoomDialog.destroy()
    }

    Column {
        anchors.centerIn: parent
        spacing: 12
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: chatRoomDialog.title
            textFormat: Text.PlainText
            font.pixelSize: 20
            color: "#333333"
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: chatRoomDialog.loggedIn ? "" : "未登录"
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: "#999999"
        }
    }

    Rectangle {
        visible: toastTimer.running
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 60
        width: toast.implicitWidth + 32
        height: 36
        radius: 4
        color: "#cc000000"
        Text {
            id: toast
            anchors.centerIn: parent
            text: chatRoomDialog.toastText
            textFormat: Text.PlainText
            color: "#ffffff"
            font.pixelSize: 14
        }
    }

    Timer {
        id: toastTimer
        interval: 4000
    }
}
