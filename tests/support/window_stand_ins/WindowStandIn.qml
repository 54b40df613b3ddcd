import QtQuick 2.12

// The chat window as the documents under test see it: the properties they
// read, the reply signal, and a record of the toasts and closing.
Item {
    property int authType: 1
    property bool hasEmoFunc: true
    property bool hasImgFunc: true
    property int slowModeSeconds: 0
    property bool isInBlack: false
    property int inBlackTime: 0
    property bool isTopMost: false
    property int panelType: 0
    property string groupName: "测试群"
    property string lastToast: ""
    property int lastToastDuration: 0
    property int toastCount: 0
    property bool closed: false
    // The conversation the send area scrolls and pages, where a test gives one.
    property var chatArea: null

    signal replyMessage(string _name, string _content, string _msgId, string _uid, string _msg_seq)

    function showToast(message, duration) {
        lastToast = message
        lastToastDuration = duration
        toastCount += 1
    }
    function close() { closed = true }
    function reset() {
        authType = 1
        hasEmoFunc = true
        hasImgFunc = true
        slowModeSeconds = 0
        isInBlack = false
        inBlackTime = 0
        panelType = 0
        lastToast = ""
        lastToastDuration = 0
        toastCount = 0
        closed = false
    }
}
