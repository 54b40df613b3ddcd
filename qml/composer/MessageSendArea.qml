import QtQuick 2.12
import Velmo 1.0
import "../theme"

// The send area at the bottom of the chat window: the tool row, the editor,
// the send button and hint, or in their place why the user may not write.
Rectangle {
    id: barrageSendItem

    // The controllers the send area works with: the chat room it sends
    // through, the window whose state it follows (role, tools, mute, slow
    // mode, toasts, replies) and the application (the platform's pages).
    required property QtObject room
    required property QtObject chatWindow
    required property QtObject app
    // Whether the user's account has a phone bound; without one the user
    // may not write.
    required property bool phoneBound

    property var emotionPanelObj: null
    property var faceImageParser: room ? room.faceImageParser : null
    property alias messageInput: messageInput
    readonly property int authType: chatWindow.authType
    readonly property bool showTools: authType > MemberRole.Member || chatWindow.hasEmoFunc || chatWindow.hasImgFunc
    readonly property bool writeBanned: !phoneBound || chatWindow.isInBlack
    // The platform's page where an account binds its phone.
    property string phoneBindingUrl: app ? app.platformWebUrl("/member/cp#phone") : ""

    // Slow mode: seconds until the user's next message may go (owners and
    // administrators are never held); counted down on the send button.
    readonly property int slowModeSeconds: chatWindow.slowModeSeconds || 0
    readonly property bool slowModeHoldsUser: slowModeSeconds > 0 && authType < MemberRole.Admin
    property int sendWaitLeft: 0

    signal ctrlEnter()

    function holdSends(seconds) {
        if (seconds > sendWaitLeft)
            sendWaitLeft = seconds
    }

    Timer {
        id: sendWaitTimer
        interval: 1000
        repeat: true
        running: barrageSendItem.sendWaitLeft > 0
        onTriggered: barrageSendItem.sendWaitLeft = Math.max(0, barrageSendItem.sendWaitLeft - 1)
    }

    Connections {
        target: barrageSendItem.room
        ignoreUnknownSignals: true
        // The server refused a send for the group's pace: its wait counts.
        function onSendHeld(_seconds, _slowMode) {
            if (_slowMode > 0)
                barrageSendItem.chatWindow.slowModeSeconds = _slowMode
            barrageSendItem.holdSends(_seconds)
        }
    }

    color: Theme.surface

    onCtrlEnter: {
        if (messageInput.messageEditFocus)
            messageInput.insertLineBreak()
    }

    function blackListEndText() {
        if (chatWindow.inBlackTime === -1)
            return qsTr("永久")
        var end = new Date(chatWindow.inBlackTime * 1000)
        return qsTr("截止到%1").arg(Qt.formatDateTime(end, "yyyy-MM-dd ") + Qt.formatDateTime(end, "hh:mm"))
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.IBeamCursor
        onClicked: messageInput.messageEditFocus = true
    }

    MessageSendFunc {
        id: sendFunc
        x: 20
        width: parent.width - 20
        height: visible ? Theme.toolRowHeight : 0
        visible: barrageSendItem.showTools
        sendArea: barrageSendItem
        room: barrageSendItem.room
        chatWindow: barrageSendItem.chatWindow
    }

    MessageInput {
        id: messageInput
        objectName: "messageInput"
        room: barrageSendItem.room
        chatWindow: barrageSendItem.chatWindow
        anchors.top: sendFunc.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 5
        anchors.rightMargin: 5
        anchors.bottomMargin: 48
        visible: !barrageSendItem.writeBanned
        canWrite: !barrageSendItem.writeBanned
        sendsHeld: barrageSendItem.sendWaitLeft > 0
        onMessageSent: {
            if (barrageSendItem.slowModeHoldsUser)
                barrageSendItem.holdSends(barrageSendItem.slowModeSeconds)
        }
    }

    Rectangle {
        id: sendButton
        objectName: "sendButton"
        visible: !barrageSendItem.writeBanned
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        width: 80
        height: 32
        radius: 3
        readonly property bool held: barrageSendItem.sendWaitLeft > 0
        color: held ? Theme.textFaint : Theme.accent
        border.color: held ? Theme.textFaint : Theme.accentBorder
        Accessible.role: Accessible.Button
        Accessible.name: held ? qsTr("%1秒后可发送").arg(barrageSendItem.sendWaitLeft) : qsTr("发送")
        Accessible.onPressAction: messageInput.sendMessage(0)
        Text {
            objectName: "sendButtonText"
            anchors.centerIn: parent
            text: sendButton.held ? qsTr("%1秒").arg(barrageSendItem.sendWaitLeft) : qsTr("发送")
            color: Theme.textOnAccent
            font.pixelSize: Theme.fontBody
            font.family: Theme.fontFamily
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: messageInput.sendMessage(0)
        }
    }

    Text {
        visible: !barrageSendItem.writeBanned
        x: 14
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 18
        objectName: "sendHint"
        text: barrageSendItem.slowModeSeconds > 0
              ? qsTr("慢速模式：每%1秒可发言一次").arg(barrageSendItem.slowModeSeconds)
              : qsTr("按Enter键发送，按Ctrl+Enter键换行")
        color: Theme.textHint
        font.pixelSize: Theme.fontSmall
        font.family: Theme.fontFamily
    }

    Loader {
        id: writeBan
        objectName: "writeBan"
        active: barrageSendItem.writeBanned
        anchors.top: sendFunc.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        sourceComponent: barrageSendItem.phoneBound ? blackListBan : phoneBan
    }

    Component {
        id: phoneBan
        Item {
            Row {
                anchors.centerIn: parent
                Text {
                    objectName: "phoneBindLink"
                    text: qsTr("绑定手机号后")
                    color: Theme.textAlert
                    font.pixelSize: Theme.fontBody
                    font.family: Theme.fontFamily
                    Accessible.role: Accessible.Link
                    Accessible.name: text
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: barrageSendItem.app.openClientWeb(barrageSendItem.phoneBindingUrl)
                    }
                }
                Text {
                    text: qsTr("后才可以发言")
                    color: Theme.textHint
                    font.pixelSize: Theme.fontBody
                    font.family: Theme.fontFamily
                }
            }
        }
    }

    Component {
        id: blackListBan
        Item {
            Column {
                anchors.centerIn: parent
                spacing: 8
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("您已被群管理员加入黑名单，无法发言")
                    color: Theme.textBody
                    font.pixelSize: Theme.fontBody
                    font.family: Theme.fontFamily
                }
                Text {
                    objectName: "blackListEnd"
                    anchors.horizontalCenter: parent.horizontalCenter
                    textFormat: Text.StyledText
                    text: qsTr("黑名单生效期：%1").arg("<font color='" + Theme.textWarning + "'>" + barrageSendItem.blackListEndText() + "</font>")
                    color: Theme.textHint
                    font.pixelSize: Theme.fontSmall
                    font.family: Theme.fontFamily
                }
            }
        }
    }
}
