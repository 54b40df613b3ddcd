import QtQuick 2.12

// The QML root: no window of its own, one chat window per room.
QtObject {
    id: root

    property bool isPhoneBlind: true

    property Component chatWindow: Qt.createComponent("qrc:/window/ChatRoom.qml")

    property Connections appConnections: Connections {
        target: _app
        function onChatRoomCreated(_chat_room) {
            if (root.chatWindow.status !== Component.Ready) {
                console.error(root.chatWindow.errorString())
                return
            }
            // Windows live without a QML parent; each closes itself.
            root.chatWindow.createObject(null, { "_chat_room": _chat_room })
        }
        function onUserInfoUpdate(_has_phone) {
            root.isPhoneBlind = _has_phone
        }
    }
}
