import QtQuick 2.12
import "../theme"

// The rich-text editor of the send area, with the preview of the message
// being replied to. Pictures and emoticons live in the document as image
// tags; the chat room turns the whole document into one message.
Rectangle {
    id: messageInputArea

    // The chat room that sends, keeps the draft and reports taken-back
    // messages; the window that shows toasts, asks for replies and holds
    // the conversation to scroll down after a send.
    required property QtObject room
    required property QtObject chatWindow

    property bool hasReply: false
    property string replyMsgId: ""
    property string replyUid: ""
    property string replyMsgSeq: ""
    property string replyName: ""
    property string replyContent: ""
    property alias messageEditFocus: messageEdit.focus
    property alias textEdit: messageEdit
    // False while the send area shows why the user may not write.
    property bool canWrite: true
    // True while the group's slow mode holds the user's next message: the
    // user may write, and sends once the send button counts down to zero.
    property bool sendsHeld: false
    readonly property int maxLength: 500

    // A message went to the group (the room took it).
    signal messageSent()

    color: Theme.surface

    function showToast(message, duration) {
        // The window's toast where there is one; otherwise the room's error
        // channel, which the window shows as a toast as well.
        if (chatWindow && typeof chatWindow.showToast === "function")
            chatWindow.showToast(message, duration)
        else
            room.showErrorMsg(message)
    }

    function addImg(url) {
        pictureProbe.pendingUrl = String(url)
        pictureProbe.source = ""
        pictureProbe.source = url
    }

    function insertPicture(url, width, height) {
        var tag
        if (height > 68)
            tag = "<img src=\"" + url + "\" height=\"68\" width=\"" + (width * 68 / height) + "\">"
        else
            tag = "<img src=\"" + url + "\">"
        messageEdit.insert(messageEdit.cursorPosition, tag)
    }

    function addEmotion(url) {
        messageEdit.insert(messageEdit.cursorPosition,
                           "<img src=\"" + url + "\" height=\"46\" width=\"46\">")
    }

    // A line break starts a new paragraph: each paragraph is sent as a text
    // part of its own. Two paragraphs of one zero-width placeholder each
    // split the current one at the cursor; the placeholders then go.
    function insertLineBreak() {
        var pos = messageEdit.cursorPosition
        messageEdit.insert(pos, "<p>\u200b</p><p>\u200b</p>")
        messageEdit.remove(pos + 2, pos + 3)
        messageEdit.remove(pos, pos + 1)
        messageEdit.cursorPosition = pos + 1
    }

    // Page Up / Page Down page the conversation while nothing is written;
    // Ctrl+End takes it to the bottom (the caret goes to the end as well).
    function conversationKey(event) {
        var chatArea = chatWindow.chatArea
        if (!chatArea)
            return false
        if ((event.key === Qt.Key_PageUp || event.key === Qt.Key_PageDown) && messageEdit.length === 0) {
            chatArea.pageBy(event.key === Qt.Key_PageUp ? -1 : 1)
            event.accepted = true
            return true
        }
        if (event.key === Qt.Key_End && (event.modifiers & Qt.ControlModifier))
            chatArea.returnToBottom()
        return false
    }

    function clearReply() {
        hasReply = false
        replyMsgId = ""
        replyUid = ""
        replyMsgSeq = ""
        replyName = ""
        replyContent = ""
    }

    // type 0: the send button, 1: the Enter key. A refused send keeps what
    // the user wrote.
    function sendMessage(type) {
        if (!canWrite || sendsHeld)
            return -1
        var result
        if (hasReply) {
            result = room.sendMessage(messageEdit.textDocument, {
                "replyName": replyName,
                "replyContent": replyContent,
                "replyMsgId": replyMsgId,
                "replyMsgSeq": replyMsgSeq
            }, replyUid)
        } else {
            result = room.sendMessage(messageEdit.textDocument)
        }
        if (result === 0) {
            messageSent()
            messageEdit.clear()
            clearReply()
            if (chatWindow.chatArea)
                chatWindow.chatArea.setBottom()
        }
        return result
    }

    Connections {
        target: messageInputArea.chatWindow
        ignoreUnknownSignals: true
        function onReplyMessage(_name, _content, _msgId, _uid, _msg_seq) {
            messageInputArea.replyName = _name
            messageInputArea.replyContent = _content
            messageInputArea.replyMsgId = _msgId
            messageInputArea.replyUid = _uid
            messageInputArea.replyMsgSeq = _msg_seq
            messageInputArea.hasReply = true
            messageEdit.forceActiveFocus()
        }
    }

    onHasReplyChanged: editorDraft.report()
    onReplyMsgIdChanged: editorDraft.report()

    EditorDraft {
        id: editorDraft
        draft: messageInputArea.room && messageInputArea.room.draft !== undefined ? messageInputArea.room.draft : null
        input: messageInputArea
        editor: messageEdit
    }

    Connections {
        target: messageInputArea.room
        ignoreUnknownSignals: true
        function onRevokeMsgReceived(_msgId) {
            if (messageInputArea.hasReply && _msgId === messageInputArea.replyMsgId)
                messageInputArea.clearReply()
        }
    }

    // Loads a chosen picture once to learn its size before inserting it.
    Image {
        id: pictureProbe
        property string pendingUrl: ""
        visible: false
        asynchronous: false
        onStatusChanged: {
            if (pendingUrl === "")
                return
            if (status === Image.Ready) {
                var url = pendingUrl
                pendingUrl = ""
                messageInputArea.insertPicture(url, implicitWidth, implicitHeight)
            } else if (status === Image.Error) {
                pendingUrl = ""
            }
        }
    }

    Loader {
        id: replyPreview
        active: messageInputArea.hasReply
        x: 6
        y: 4
        width: item ? item.width : 0
        height: active ? 46 : 0
        sourceComponent: Rectangle {
            objectName: "replyPreview"
            readonly property int maxWidth: Math.max(0, messageInputArea.width - 50)
            width: Math.min(Math.max(replyNameText.implicitWidth, replyContentText.implicitWidth) + 20, maxWidth)
            height: 46
            radius: 3
            color: Theme.bubble
            Accessible.role: Accessible.StaticText
            Accessible.name: replyNameText.text + replyContentText.text

            Text {
                id: replyNameText
                objectName: "replyName"
                x: 10
                y: 6
                width: parent.width - 20
                text: messageInputArea.replyName + "："
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.bold: true
                font.pixelSize: Theme.fontSmall
                font.family: Theme.fontFamily
                color: Theme.textQuiet
            }
            Text {
                id: replyContentText
                objectName: "replyContent"
                x: 10
                y: 25
                width: parent.width - 20
                text: messageInputArea.replyContent.split("\n")[0]
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.fontSmall
                font.family: Theme.fontFamily
                color: Theme.textQuiet
            }
            Image {
                objectName: "replyClose"
                anchors.left: parent.right
                anchors.leftMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                width: 15
                height: 15
                sourceSize: Qt.size(15, 15)
                source: "qrc:/images/reply_close.svg"
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("取消回复")
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -4
                    cursorShape: Qt.PointingHandCursor
                    onClicked: messageInputArea.clearReply()
                }
            }
        }
    }

    Flickable {
        id: editFlick
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.topMargin: 4 + (messageInputArea.hasReply ? 56 : 0)
        anchors.bottomMargin: 4
        anchors.rightMargin: 12
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: width
        contentHeight: messageEdit.contentHeight
        interactive: false

        function ensureVisible(r) {
            if (contentY >= r.y)
                contentY = r.y
            else if (contentY + height <= r.y + r.height)
                contentY = r.y + r.height - height
        }

        TextEdit {
            id: messageEdit
            objectName: "messageEdit"
            width: editFlick.width
            height: Math.max(editFlick.height, contentHeight)
            textFormat: TextEdit.RichText
            wrapMode: TextEdit.WrapAnywhere
            selectByMouse: true
            selectionColor: Theme.selection
            color: Theme.textBody
            font.pixelSize: Theme.fontSmall
            font.family: Theme.fontFamily
            enabled: messageInputArea.canWrite
            Accessible.role: Accessible.EditableText
            Accessible.name: qsTr("消息输入框")

            onCursorRectangleChanged: editFlick.ensureVisible(cursorRectangle)
            onTextChanged: editorDraft.report()
            onLengthChanged: {
                if (length > messageInputArea.maxLength) {
                    remove(messageInputArea.maxLength, length)
                    messageInputArea.showToast(qsTr("最多支持500个字符"), 3000)
                }
            }

            Keys.onPressed: {
                if (messageInputArea.conversationKey(event))
                    return
                if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
                    return
                event.accepted = true
                if (event.modifiers & Qt.ControlModifier)
                    messageInputArea.insertLineBreak()
                else
                    messageInputArea.sendMessage(1)
            }
        }

        // Twice the wheel's step; at the ends the wheel goes to whoever is
        // behind the editor.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: Qt.IBeamCursor
            onWheel: {
                var maxY = Math.max(0, editFlick.contentHeight - editFlick.height)
                var next = editFlick.contentY - wheel.angleDelta.y * 2 / 8
                if ((wheel.angleDelta.y > 0 && editFlick.contentY <= 0)
                        || (wheel.angleDelta.y < 0 && editFlick.contentY >= maxY)) {
                    wheel.accepted = false
                    return
                }
                editFlick.contentY = Math.max(0, Math.min(maxY, next))
            }
        }
    }

    // Scroll bar of the editor, shown only when the text overflows.
    Rectangle {
        id: editScrollBar
        objectName: "editScrollBar"
        readonly property real ratio: editFlick.contentHeight > 0 ? editFlick.height / editFlick.contentHeight : 1
        visible: ratio < 1
        x: parent.width - width - 2
        y: editFlick.y + editFlick.contentY * ratio
        width: 7
        height: editFlick.height * ratio
        radius: 3.5
        color: Theme.editorScrollHandle
        opacity: 0.35
        MouseArea {
            anchors.fill: parent
            drag.target: parent
            drag.axis: Drag.YAxis
            drag.minimumY: editFlick.y
            drag.maximumY: editFlick.y + editFlick.height - editScrollBar.height
            onPositionChanged: {
                if (drag.active)
                    editFlick.contentY = (editScrollBar.y - editFlick.y) / editScrollBar.ratio
            }
            // Dragging replaced the position binding; the handle follows
            // the text again afterwards.
            onReleased: editScrollBar.y = Qt.binding(function() {
                return editFlick.y + editFlick.contentY * editScrollBar.ratio
            })
        }
    }
}
