import QtQuick 2.12

// Keeps the editor's content as the room's draft. Every change is handed to
// the draft, which writes it a moment later; the logged-in user's draft
// comes back when the editor opens and whenever another user logs in.
// Text typed before anyone was logged in stays and becomes that user's.
QtObject {
    id: editorDraft

    property var draft: null
    property var input: null
    property var editor: null
    // While a draft is put into the editor, its changes are not news.
    property bool applying: false
    property string shownOwner: ""

    function currentReply() {
        if (!input.hasReply)
            return {}
        return { "name": input.replyName, "content": input.replyContent, "msgId": input.replyMsgId,
                 "uid": input.replyUid, "msgSeq": input.replyMsgSeq }
    }

    function report() {
        if (!applying && draft && draft.owner !== "")
            draft.edited(editor.textDocument, currentReply())
    }

    function apply(saved) {
        editor.text = saved.html || ""
        var reply = saved.reply || {}
        if (reply.msgId) {
            input.replyName = reply.name
            input.replyContent = reply.content
            input.replyMsgId = reply.msgId
            input.replyUid = reply.uid
            input.replyMsgSeq = reply.msgSeq
            input.hasReply = true
        }
        editor.cursorPosition = editor.length
    }

    function bringBack() {
        if (!draft)
            return
        var typedBeforeLogin = shownOwner === "" && (editor.length > 0 || input.hasReply)
        shownOwner = draft.owner
        if (typedBeforeLogin) {
            report()
            return
        }
        applying = true
        editor.text = ""
        input.clearReply()
        if (draft.owner !== "")
            apply(draft.restore())
        applying = false
    }

    property Connections ownerWatch: Connections {
        target: editorDraft.draft
        ignoreUnknownSignals: true
        function onOwnerChanged() { editorDraft.bringBack() }
    }

    Component.onCompleted: if (draft && draft.owner !== "") bringBack()
}
