import QtQuick 2.12
import QtQuick.Window 2.12
import Velmo 1.0
import "../conversation"
import "../notices"
import "../theme"

// The chat window of one group: title bar, pinned notices, conversation,
// split line and send area, with the overlays and dialogs it hosts.
Window {
    id: chatRoomDialog

    property var _chat_room: null
    property bool isTopMost: false
    property var userInfo: _chat_room ? _chat_room.userInfo : null
    property var _view_reporter: _chat_room ? _chat_room.viewReporter : null
    property int inBlackTime: userInfo ? userInfo.shutupTime : 0
    property bool isInBlack: false
    property int panelType: 0
    property int authType: userInfo ? userInfo.memberRole : MemberRole.None
    property int cutLineBottom: Theme.sendAreaHeight
    property var imageDlg: null
    property var videoDlg: null
    property var noticeDlg: null
    property var memberCard: null
    property var moderationLog: null
    property var topNoticeDlg: null
    property var errorPageObj: null
    property var memberPageObj: null
    property bool hasEmoFunc: false
    // The group's slow mode: seconds between two messages of a member, 0 off.
    property int slowModeSeconds: 0
    property bool hasImgFunc: false
    property int errorType: 0
    property string groupName: ""
    // The room's online number is the IM service's count of the members in
    // the room; the platform's figure stands in only until it has come.
    property bool onlineFromRoom: false
    // Whether the user's account has a phone bound: the QML root follows
    // the application's word on it.
    readonly property bool phoneBound: root.isPhoneBlind
    readonly property alias chatArea: chatArea
    readonly property alias toast: toast
    readonly property alias blackTimer: blackTimer

    signal replyMessage(string _name, string _content, string _msgId, string _uid, string _msg_seq)

    // Longest mute the window waits out itself; longer ones end with the
    // next group-info refresh.
    readonly property int maxBlackTimerMs: 12 * 3600 * 1000

    width: 450
    height: 680
    minimumWidth: 375
    minimumHeight: 572
    color: "transparent"
    title: qsTr("Velmo聊天群")
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowMinMaxButtonsHint
           | (isTopMost ? Qt.WindowStaysOnTopHint : 0)
    visible: true

    function groupId() {
        return _chat_room ? _chat_room.groupId() : ""
    }

    function bringToFront() {
        if (!isTopMost) {
            // Briefly pinning lifts the window above the others.
            isTopMost = true
            isTopMost = false
        }
        show()
        raise()
        requestActivate()
    }

    function showToast(message, duration) {
        toast.show(message, duration)
    }

    function reportJump(type, id) {
        if (_view_reporter)
            _view_reporter.reportChatRoomJump(groupId(), groupName, type, id)
    }

    function reportTopButton(n) {
        if (_view_reporter)
            _view_reporter.reportChatRoomTopBtnClick(groupId(), groupName, n)
    }

    function clampCutLine(value) {
        return Math.max(Theme.sendAreaMinHeight, Math.min(Theme.sendAreaMaxHeight, value))
    }

    // Creates a document of another part of the window; a missing or broken
    // document is logged and leaves the window working without it.
    function createDocument(name, parentItem, properties) {
        var component = Qt.createComponent("qrc:/" + name)
        if (component.status !== Component.Ready) {
            console.error("cannot load " + name + ": " + component.errorString())
            return null
        }
        var object = component.createObject(parentItem, properties || {})
        if (!object)
            console.error("cannot create " + name)
        return object
    }

    // At most one notice dialog: a new one replaces the open one.
    function createNotice(properties) {
        if (noticeDlg) {
            noticeDlg.destroy()
            noticeDlg = null
        }
        properties.room = _chat_room
        properties.chatWindow = chatRoomDialog
        properties.viewReporter = _view_reporter
        noticeDlg = createDocument("dialogs/NoticeDialog.qml", chatRoomDialog, properties)
        if (noticeDlg)
            noticeDlg.show()
        return noticeDlg
    }

    // One member card and one moderation log at a time; each replaces the open one.
    function openMemberCard(properties) {
        if (memberCard)
            memberCard.destroy()
        var props = properties
        props.moderation = _chat_room.memberModeration
        props.room = _chat_room
        props.chatWindow = chatRoomDialog
        memberCard = createDocument("members/MemberCard.qml", null, props)
        if (memberCard)
            memberCard.show()
        return memberCard
    }

    function openModerationLog() {
        if (moderationLog)
            moderationLog.destroy()
        moderationLog = createDocument("members/ModerationLogView.qml", null,
                                       { "moderation": _chat_room.memberModeration,
                                         "chatWindow": chatRoomDialog })
        if (moderationLog)
            moderationLog.show()
        return moderationLog
    }

    function openImageViewer(source, imgIndex, msgId) {
        if (imageDlg)
            imageDlg.destroy()
        imageDlg = createDocument("viewers/ImagePreviewDlg.qml", null,
                                  { "room": _chat_room, "source": source, "imgIndex": imgIndex, "msgId": msgId,
                                    "chatToast": toast, "pictureStepper": chatArea.navigator })
        if (imageDlg)
            imageDlg.show()
    }

    function openVideo(stream) {
        if (videoDlg)
            videoDlg.destroy()
        videoDlg = createDocument("viewers/VideoDlg.qml", null, {})
        if (videoDlg) {
            videoDlg.show()
            videoDlg.stream = stream
        }
    }

    function openTopNotice(noticeTitle, content) {
        if (topNoticeDlg)
            topNoticeDlg.destroy()
        topNoticeDlg = createDocument("notices/TopNoticeDialog.qml", chatRoomDialog,
                                      { "room": _chat_room, "noticeTitle": noticeTitle, "content": content,
                                        "topMost": isTopMost })
        if (topNoticeDlg)
            topNoticeDlg.show()
    }

    // Follows the user's mute; `nowMs` lets a caller fix the clock.
    function applyBlackTime(endSecs, nowMs) {
        blackTimer.stop()
        if (endSecs > 0) {
            var remaining = endSecs * 1000 - nowMs
            isInBlack = remaining > 0
            if (remaining > 0 && remaining <= maxBlackTimerMs) {
                blackTimer.interval = remaining
                blackTimer.start()
            }
        } else if (endSecs === 0) {
            isInBlack = false
        } else if (endSecs === -1) {
            isInBlack = true
        }
    }

    function applyBaseInfo(_status, _map, _topList) {
        errorType = _status > 0 ? 0 : 2
        if (_status <= 0)
            return
        groupName = _map.groupName || ""
        titleBar.groupName = groupName
        if (!onlineFromRoom)
            titleBar.onlineNum = _map.online || 0
        titleBar.icon = _map.icon || ""
        titleBar.profile = _map.profile || ""
        hasEmoFunc = !!_map.hasEmoFunc
        hasImgFunc = !!_map.hasImgFunc
        slowModeSeconds = _map.slowMode || 0
        noticeBar.setNotices(_topList || [])
        // The reply carries the request type as text.
        if (String(_map.pointType) === String(BasicInfoReason.WindowShown) && _view_reporter)
            _view_reporter.reportChatRoomShow(String(_map.groupId), String(_map.groupName), _map.online)
    }

    onInBlackTimeChanged: applyBlackTime(inBlackTime, Date.now())
    Component.onCompleted: applyBlackTime(inBlackTime, Date.now())

    onActiveChanged: if (active && _chat_room) _chat_room.parsePaste()

    onClosing: {
        if (_chat_room)
            _app.quitChatRoom(_chat_room.groupId())
        chatRoomDialog.destroy()
    }

    onPanelTypeChanged: {
        if (panelType === 1 && !memberPageObj)
            memberPageObj = createDocument("members/MemberManagePanel.qml", mainPanel,
                                           { "room": _chat_room, "chatWindow": chatRoomDialog,
                                             "viewReporter": _view_reporter,
                                             "x": 1, "y": Theme.titleBarHeight, "z": 150,
                                             "width": Qt.binding(function() { return mainPanel.width - 2 }),
                                             "height": Qt.binding(function() { return mainPanel.height - Theme.titleBarHeight - 1 }) })
        if (memberPageObj)
            memberPageObj.visible = panelType === 1
    }

    onErrorTypeChanged: {
        if (errorType > 0 && !errorPageObj)
            errorPageObj = createDocument("window/ErrorPage.qml", mainPanel,
                                          { "x": 1, "y": Theme.titleBarHeight, "z": 190,
                                            "width": Qt.binding(function() { return mainPanel.width - 2 }),
                                            "height": Qt.binding(function() { return mainPanel.height - Theme.titleBarHeight - 1 }) })
        if (errorPageObj) {
            errorPageObj.errorType = errorType
            errorPageObj.visible = errorType > 0
        }
    }

    Connections {
        target: _chat_room
        ignoreUnknownSignals: true
        function onActiveWindow() { chatRoomDialog.bringToFront() }
        // A clicked desktop notification: the view shows the message.
        function onShowMessageRequested(_msgId) { chatRoomDialog.bringToFront() }
        function onShowErrorMsg(_msg) { chatRoomDialog.showToast(_msg, 4000) }
        function onForceOut() { chatRoomDialog.createNotice({ "noticeType": NoticeKind.LoggedInElsewhere }) }
        function onGroupNameChanged(_group_name) { chatRoomDialog.title = qsTr("%1聊天群").arg(_group_name) }
        function onBaseInfoResult(_status, _map, _topList) { chatRoomDialog.applyBaseInfo(_status, _map, _topList) }
        function onOnlineNumChange(_online) {
            chatRoomDialog.onlineFromRoom = true
            titleBar.onlineNum = _online
        }
    }

    Connections {
        target: _app
        ignoreUnknownSignals: true
        function onLoginStatusChanged(_is_logined) {
            if (!_is_logined)
                chatRoomDialog.createNotice({ "noticeType": NoticeKind.LoggedOut })
        }
    }

    Timer {
        id: blackTimer
        onTriggered: {
            if (chatRoomDialog._chat_room)
                chatRoomDialog._chat_room.clearShutTime()
        }
    }

    Shortcut {
        sequences: ["Escape", "Ctrl+W"]
        enabled: chatRoomDialog.panelType === 1
        onActivated: chatRoomDialog.panelType = 0
    }

    Rectangle {
        id: mainPanel
        anchors.fill: parent
        color: Theme.surface
        radius: Theme.frameRadius
        border.color: Theme.outline

        TitleBar {
            id: titleBar
            objectName: "titleBar"
            x: 1
            y: 1
            z: 100
            width: parent.width - 2
            window: chatRoomDialog
            room: chatRoomDialog._chat_room
            groupName: qsTr("Velmo聊天群")
            onRefreshClicked: {
                chatRoomDialog._chat_room.refreshChatRoom()
                if (chatRoomDialog.panelType === 1)
                    chatRoomDialog._chat_room.requestMemberInfo()
                chatRoomDialog.reportTopButton(TopButton.Refresh)
            }
            onPinClicked: {
                chatRoomDialog.isTopMost = !chatRoomDialog.isTopMost
                chatRoomDialog.reportTopButton(TopButton.Pin)
            }
            onMinimizeClicked: {
                chatRoomDialog.showMinimized()
                chatRoomDialog.reportTopButton(TopButton.Minimize)
            }
            onCloseClicked: {
                // Reported first: the window and its reporter go away on close.
                chatRoomDialog.reportTopButton(TopButton.Close)
                chatRoomDialog.close()
            }
            onMembersClicked: {
                chatRoomDialog._chat_room.requestMemberInfo()
                chatRoomDialog.panelType = 1
                if (chatRoomDialog._view_reporter)
                    chatRoomDialog._view_reporter.reportChatRoomBasicInfoClick(chatRoomDialog.groupId(), chatRoomDialog.groupName)
            }
            onProfileShown: {
                if (chatRoomDialog._view_reporter)
                    chatRoomDialog._view_reporter.reportChatRoomBasicInfoShow(chatRoomDialog.groupId(), chatRoomDialog.groupName)
            }
        }

        TopNoticeBar {
            id: noticeBar
            objectName: "noticeBar"
            z: 20
            x: 1
            width: parent.width - 2
            anchors.top: titleBar.bottom
            onNoticeClicked: {
                if (notice.type === 1)
                    chatRoomDialog.openTopNotice(notice.title, notice.content)
                else
                    chatRoomDialog._chat_room.openLink(notice.link)
                if (chatRoomDialog._view_reporter)
                    chatRoomDialog._view_reporter.reportChatRoomTopNoticeClick(chatRoomDialog.groupId(), chatRoomDialog.groupName, index + 1)
            }
            onExpandedShown: {
                if (chatRoomDialog._view_reporter)
                    chatRoomDialog._view_reporter.reportChatRoomTopNoticeShow(chatRoomDialog.groupId(), chatRoomDialog.groupName)
            }
        }

        MessageView {
            id: chatArea
            room: chatRoomDialog._chat_room
            chatWindow: chatRoomDialog
            app: _app
            viewReporter: chatRoomDialog._view_reporter
            x: 1
            width: parent.width - 2
            anchors.top: noticeBar.bottom
            anchors.bottom: splitLine.top
        }

        MouseArea {
            id: splitLine
            property real pressY: 0
            x: 1
            width: parent.width - 2
            height: Theme.splitLineHeight
            y: parent.height - chatRoomDialog.cutLineBottom - height
            z: 10
            cursorShape: Qt.SizeVerCursor
            Accessible.role: Accessible.Separator
            Accessible.name: qsTr("分割线")
            onPressed: pressY = mouse.y
            onPositionChanged: {
                if (pressed)
                    chatRoomDialog.cutLineBottom = chatRoomDialog.clampCutLine(
                                chatRoomDialog.cutLineBottom - (mouse.y - pressY))
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.divider
            }
        }

        Loader {
            id: sendArea
            x: 1
            width: parent.width - 2
            height: chatRoomDialog.cutLineBottom - 1
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 1
            Component.onCompleted: setSource("qrc:/composer/MessageSendArea.qml",
                                             { "room": chatRoomDialog._chat_room, "chatWindow": chatRoomDialog, "app": _app,
                                               "phoneBound": Qt.binding(function() { return chatRoomDialog.phoneBound }) })
            onStatusChanged: if (status === Loader.Error) console.error("cannot load MessageSendArea.qml")
        }
    }

    Toast {
        id: toast
        anchors.centerIn: parent
    }

    ResizeItem {
        target: chatRoomDialog
    }
}
