import QtQuick 2.15
import QtQuick.Controls 2.12
import Velmo 1.0
import "message"
import "../members"
import "../theme"

// The conversation. Follows the newest message unless the reader has
// scrolled away; then it keeps the reader's place and counts what arrived.
Item {
    id: barrageViewParent

    // The chat room whose messages it shows and asks for; the window it
    // lives in (its role, width, focus, and the viewers and cards it opens);
    // the application that opens live rooms; where menu clicks are reported.
    required property QtObject room
    required property QtObject chatWindow
    required property QtObject app
    property QtObject viewReporter: null

    // Where the reader is and what waits for them (see ScrollState.qml).
    readonly property ScrollState scroll: ScrollState {}
    // The pointer rests on the list or a message's menu is open: reading
    // pauses (see ScrollState.qml).
    readonly property bool readerOnList: listHover.containsMouse || scroll.isRightMenuShowed
    property int readingResumeMs: 400
    property var model: barrageViewParent.room ? barrageViewParent.room.messageList : null
    readonly property alias listView: barrageView
    readonly property alias scrollBar: vbar
    readonly property alias messageMenu: menu
    readonly property alias midnightTimer: midnight
    readonly property alias navigator: navigator
    // Kinds of jump out of the window, as reported.
    readonly property int jumpToSenderRoom: 1
    readonly property int jumpToRoomCard: 2
    readonly property int jumpToVideoCard: 3
    readonly property int jumpToLink: 4
    // How long after a message the window may still report the reader
    // gone; a message in that moment was never seen (see ScrollState.qml's
    // lateSeenRow).
    property int focusSettleMs: WindowDelay.FocusSettleMs
    // Long messages the reader expanded, by unique id: a row reused for
    // another message shows that one's state. Replaced, not changed, so
    // that the rows' bindings see it.
    property var expandedIds: ({})
    // The sender's name comes from another user: escape it before it joins
    // the markup of the tip.
    readonly property string tipText: scroll.mentionWaiting
        ? qsTr("%1回复了你").arg('<font color="' + Theme.textBody + '">' + escapeHtml(scroll.sendAtName) + '</font>')
        : scroll.unreadNum === 0 ? qsTr("回到底部") : qsTr("收到%n条新消息", "", scroll.unreadNum)

    function escapeHtml(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;")
                           .replace(/>/g, "&gt;").replace(/"/g, "&quot;")
    }

    // Row under the bottom edge of the view; -1 when the view is empty.
    function bottomRow() {
        if (barrageView.count === 0)
            return -1
        var y = barrageView.contentY + barrageView.height - 1
        for (var step = 0; step < 40; ++step, y -= 2) {
            var row = barrageView.indexAt(barrageView.width / 2, y)
            if (row >= 0)
                return row
        }
        // No row built there yet (the list moved within this event): the
        // last row counts as seen only when the view is at the end.
        return viewAtEnd() ? barrageView.count - 1 : -1
    }

    function unlock() {
        scroll.tipShown = false
        scroll.unreadNum = 0
        scroll.isLocked = false
    }

    function updateFollowing() {
        if (model)
            model.followingBottom = !scroll.isLocked && !scroll.readingPaused
    }

    // The pointer left the list (or the menu closed) a moment ago: what
    // waited comes in, unless the reader is scrolled up, which holds it still.
    function resumeReading() {
        if (!scroll.readingPaused || readerOnList)
            return
        scroll.readingPaused = false
        if (!scroll.isLocked)
            returnToBottom()
    }

    // A list without height (before the window has its size) would build
    // rows for nothing; the first real height brings it to the end.
    function scrollToEnd() {
        if (barrageView.height <= 0)
            return
        if (scroll.movingToEnd) {
            scroll.endMovedAgain = true
            return
        }
        scroll.movingToEnd = true
        for (var pass = 0; pass < 3; ++pass) {
            scroll.endMovedAgain = false
            barrageView.positionViewAtEnd()
            if (!scroll.endMovedAgain)
                break
        }
        // A row that grew after it was laid out (the unread divider) can
        // leave the end a few pixels short: bring the last row's bottom in.
        var last = barrageView.itemAtIndex(barrageView.count - 1)
        if (last && last.y + last.height > barrageView.contentY + barrageView.height)
            barrageView.contentY = last.y + last.height - barrageView.height
        scroll.movingToEnd = false
    }

    function setBottom() {
        navigator.forget()
        scroll.unreadDividerRow = -1
        returnToBottom()
    }

    function forgetMention() {
        scroll.atIndex = -1
        scroll.atMsgId = ""
        scroll.atSeq = ""
    }

    // Ctrl+End, and where a way back leads nowhere.
    function returnToBottom() {
        scroll.readingPaused = false
        forgetMention()
        scroll.sendAtName = ""
        unlock()
        scrollToEnd()
    }

    function showToast(message, duration) {
        barrageViewParent.chatWindow.showToast(message, duration)
    }

    // Page Up (-1) and Page Down (1): a view's height, less a line of overlap.
    function pageBy(direction) {
        var top = barrageView.originY
        var bottom = Math.max(top, barrageView.originY + barrageView.contentHeight - barrageView.height)
        var next = barrageView.contentY + direction * Math.max(1, barrageView.height - 40)
        // Rows built on the way change the content height: held, the view
        // is not pulled back to the end meanwhile.
        scroll.isLocked = true
        barrageView.contentY = Math.max(top, Math.min(bottom, next))
        readerScrolled()
    }

    function noteUnseenArrival() {
        if (barrageViewParent.chatWindow.active === true) {
            noteArrivalWhileActive()
            return
        }
        if (!scroll.dividerArmed)
            return
        // The message that arrived may still wait for the next batch, or
        // outside the list while the reader is scrolled up: its row is the
        // one it will get.
        model.flushPending()
        var last = barrageView.count - 1 + model.heldCount()
        if (last < 0 || (model.heldCount() === 0 && model.data(model.index(last, 0), navigator.isSelfRole)))
            return
        scroll.dividerArmed = false
        scroll.unreadDividerRow = last
    }

    // Counted, not flushed: the batch it waits for is kept while the
    // reader is in the window.
    function noteArrivalWhileActive() {
        if (scroll.lateSeenRow >= 0 && Date.now() - scroll.lateSeenAt <= focusSettleMs)
            return
        scroll.lateSeenRow = barrageView.count - 1 + model.heldCount() + model.pendingCount()
        scroll.lateSeenAt = Date.now()
    }

    // The window turned out to be left: what arrived just before was unseen.
    function markLateSeenArrival() {
        var row = scroll.lateSeenRow
        scroll.lateSeenRow = -1
        if (row < 0 || Date.now() - scroll.lateSeenAt > focusSettleMs)
            return
        model.flushPending()
        // The reader's own messages sent in that moment were seen: the
        // divider goes above the first message of someone else.
        while (row < barrageView.count && model.data(model.index(row, 0), navigator.isSelfRole))
            row += 1
        if (row >= barrageView.count + model.heldCount())
            return
        scroll.dividerArmed = false
        scroll.unreadDividerRow = row
    }

    // The reader moved the list (drag or wheel).
    function readerScrolled() {
        var lastSeen = bottomRow()
        if (scroll.atIndex >= 0 && lastSeen >= scroll.atIndex)
            forgetMention()
        if (vbar.position * barrageView.height < 3 && !scroll.isReqHis && barrageViewParent.room) {
            scroll.isReqHis = true
            barrageViewParent.room.requestHistoryMsg()
        }
        if (lastSeen < barrageView.count - 1) {
            scroll.tipShown = true
            scroll.isLocked = true
        } else if (model && model.heldCount() > 0) {
            showHeldBelow()
        } else {
            // Scrolled back to the newest, the reader follows it again,
            // pointer on the list or not.
            if (scroll.isLocked)
                scroll.readingPaused = false
            unlock()
        }
    }

    // The last row shown is not the newest message while live ones are
    // held: they come in below it, still counted until the reader sees the
    // newest. Held ones that lost some to their bound take the rows' place,
    // and the reader goes on from the oldest of them.
    function showHeldBelow() {
        scroll.tipShown = true
        scroll.isLocked = true
        if (model.releaseHeld())
            return
        scroll.atIndex = scroll.atMsgId !== "" ? navigator.room.setPosTo(scroll.atMsgId) : -1
        scroll.unreadDividerRow = -1
        barrageView.positionViewAtBeginning()
    }

    // Rows, their heights and the view's height change many times while a
    // batch of rows arrives: the view follows the bottom once for all of
    // them, after they are in.
    function contentGrew() {
        if (scroll.isLocked || scroll.readingPaused || vbar.active || scroll.isReqHis)
            return
        scroll.tipShown = false
        Qt.callLater(followBottom)
    }

    function followBottom() {
        if (!scroll.isLocked && !scroll.readingPaused && !vbar.active && !scroll.isReqHis)
            scrollToEnd()
    }

    function messageArrived(_atIndex, _sendAtName) {
        var mention = scroll.arrivingMention
        scroll.arrivingMention = null
        noteUnseenArrival()
        if (!scroll.isLocked && !scroll.readingPaused)
            return
        // A mention the held rows could not keep comes without a row.
        if (_atIndex >= 0 || mention) {
            scroll.atIndex = _atIndex
            scroll.atMsgId = mention ? mention.msgId : ""
            scroll.atSeq = mention ? mention.seq : ""
            scroll.sendAtName = _sendAtName
            scroll.unreadNum = 0
        } else {
            scroll.unreadNum += 1
        }
        scroll.tipShown = true
    }

    function historyArrived(_count) {
        if (_count > 0 && scroll.unreadDividerRow >= 0)
            scroll.unreadDividerRow += _count
        if (_count > 0 && scroll.lateSeenRow >= 0)
            scroll.lateSeenRow += _count
        if (navigator.pageArrived(_count)) {
            if (_count > 0 && scroll.atIndex >= 0)
                scroll.atIndex += _count
            return
        }
        if (_count === 0) {
            scroll.isReqHis = false
            return
        }
        scroll.isReqHis = true
        historyTimer.count = _count
        historyTimer.restart()
    }

    // The request brought no page: the view stops waiting for it, and the
    // next time the reader reaches the top it asks again. A search for a
    // message stops as the navigator says.
    function historyFailed() {
        if (!navigator.pageFailed())
            scroll.isReqHis = false
    }

    function viewAtEnd() {
        return barrageView.contentY + barrageView.height >= barrageView.originY + barrageView.contentHeight - 5
    }

    function tipClicked() {
        if (scroll.mentionWaiting) {
            showMention()
            return
        }
        // Asked for, the new messages come in under the pointer too.
        scroll.readingPaused = false
        unlock()
        scrollToEnd()
    }

    // Shows the unseen mention. Known by id, it is found wherever it is:
    // among the rows, among the live messages held outside the list, or,
    // let go by the bounded rows, paged back from the archive.
    function showMention() {
        var row = scroll.atIndex
        var msgId = scroll.atMsgId
        var seq = scroll.atSeq
        forgetMention()
        scroll.sendAtName = ""
        var held = row >= barrageView.count || (row < 0 && model.heldCount() > 0)
        if (!held) {
            if (msgId !== "") {
                navigator.jumpTo(msgId, seq, ListView.Center)
            } else {
                navigator.rememberPlace()
                navigator.show(row, navigator.rowMsgId(row), ListView.Center)
            }
            return
        }
        // Held outside the list with the other new messages: among the
        // newest, which the way back to the bottom brings in and shows.
        // When the held ones lost it to their bound, they come in in the
        // rows' place and the mention is paged back from above them.
        navigator.rememberPlace()
        returnToBottom()
        if (msgId !== "" && navigator.room.setPosTo(msgId) < 0)
            navigator.jumpTo(msgId, seq, ListView.Center)
    }

    // `seq`: the quoted message's sequence number, "" when unknown.
    function jumpToQuoted(msgId, seq) {
        navigator.jumpTo(msgId, seq, ListView.Beginning)
    }

    function expandMessage(msgId) {
        var ids = Object.assign({}, expandedIds)
        ids[msgId] = true
        expandedIds = ids
    }

    function openRoom(roomId, jumpKind) {
        barrageViewParent.app.openLiveRoom(roomId)
        barrageViewParent.chatWindow.reportJump(jumpKind, roomId)
    }

    function openLink(link) {
        barrageViewParent.room.openLink(link)
        barrageViewParent.chatWindow.reportJump(jumpToLink, link)
    }

    function openVideo(vid) {
        barrageViewParent.room.requestVideoUrl(vid)
        barrageViewParent.chatWindow.reportJump(jumpToVideoCard, vid)
    }

    function openMenu(type, row, item, x, y) {
        menu.menuType = type
        menu.uid = row._Role_Uid
        menu.msgId = String(row._Role_MsgUniqueId)
        menu.msgSeq = String(row._Role_MsgSeq)
        menu.isSelf = row._Role_IsSelf
        menu.nickName = row._Role_NickName
        menu.firstLineMsg = row._Role_FirstLineMsg
        menu.allMsg = item.allMsg !== undefined ? item.allMsg : ""
        menu.popup(item, x, y)
    }

    // While the reader is scrolled up, live messages wait outside the list
    // and only count toward the tip.
    onModelChanged: updateFollowing()
    Connections {
        target: barrageViewParent.scroll
        function onIsLockedChanged() { barrageViewParent.updateFollowing() }
        function onReadingPausedChanged() { barrageViewParent.updateFollowing() }
    }
    onReaderOnListChanged: {
        if (readerOnList) {
            resumeTimer.stop()
            scroll.readingPaused = true
        } else {
            resumeTimer.restart()
        }
    }

    Timer {
        id: resumeTimer
        interval: barrageViewParent.readingResumeMs
        onTriggered: barrageViewParent.resumeReading()
    }

    Connections {
        target: barrageViewParent.model
        ignoreUnknownSignals: true
        // Rows the bounded list let go of: a remembered row moved up.
        function onTopRowsDropped(count) {
            if (barrageViewParent.scroll.atIndex >= 0)
                barrageViewParent.scroll.atIndex = Math.max(-1, barrageViewParent.scroll.atIndex - count)
            if (barrageViewParent.scroll.unreadDividerRow >= 0)
                barrageViewParent.scroll.unreadDividerRow = Math.max(-1, barrageViewParent.scroll.unreadDividerRow - count)
            if (barrageViewParent.scroll.lateSeenRow >= 0)
                barrageViewParent.scroll.lateSeenRow = Math.max(-1, barrageViewParent.scroll.lateSeenRow - count)
        }
    }

    Connections {
        target: barrageViewParent.room
        ignoreUnknownSignals: true
        function onMentionReceived(_msgId, _msgSeq) { barrageViewParent.scroll.arrivingMention = { "msgId": _msgId, "seq": _msgSeq } }
        function onNewMessageReceived(_atIndex, _sendAtName) { barrageViewParent.messageArrived(_atIndex, _sendAtName) }
        function onHistoryMessageReceived(_count) { barrageViewParent.historyArrived(_count) }
        function onHistoryRequestFailed(_code) { barrageViewParent.historyFailed() }
        function onStreamFetched(_stream, _hight, _super) { barrageViewParent.chatWindow.openVideo(_stream) }
        function onShowMessageRequested(_msgId) { navigator.jumpTo(_msgId, "", ListView.Center) }
        function onActiveWindow() { barrageViewParent.scroll.unreadDividerRow = -1 }
    }

    Connections {
        target: barrageViewParent.chatWindow
        ignoreUnknownSignals: true
        function onActiveChanged() {
            if (barrageViewParent.chatWindow.active)
                return
            barrageViewParent.scroll.dividerArmed = true
            barrageViewParent.markLateSeenArrival()
        }
    }

    Shortcut {
        sequence: "Ctrl+End"
        onActivated: barrageViewParent.returnToBottom()
    }

    Timer {
        id: historyTimer
        property int count: 0
        interval: 1
        onTriggered: {
            if (!barrageViewParent.scroll.isLocked) {
                barrageViewParent.scroll.tipShown = false
                barrageViewParent.scrollToEnd()
            } else {
                // Keep the reader on the message they were reading.
                barrageView.positionViewAtIndex(count, ListView.Beginning)
                if (barrageViewParent.scroll.atIndex >= 0)
                    barrageViewParent.scroll.atIndex += count
            }
            barrageViewParent.scroll.isReqHis = false
        }
    }

    MidnightRelabel {
        id: midnight
        room: barrageViewParent.room
    }

    // Knows whether the pointer rests on the list: the rows under it get
    // their hover too (the window passes hover on to the ancestors of the
    // row that takes it).
    MouseArea {
        id: listHover
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton

        ListView {
            id: barrageView
            anchors.fill: parent
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: barrageViewParent.model
            delegate: messageDelegate
            // Rows that scroll out are kept for the rows that scroll in: a busy
            // room would otherwise build and tear down a row per message
            // (bench/flood: about 0.5 ms a message more, and no memory saved, as
            // the rounded pictures draw without offscreen layers).
            reuseItems: true
            // Rows are built only for what is on screen: the platform's default
            // keeps a few hundred pixels of rows above and below, each a whole
            // delegate in memory, laid out again with every message of a flood.
            cacheBuffer: 0
            Accessible.role: Accessible.List
            Accessible.name: qsTr("消息列表")
            onContentHeightChanged: barrageViewParent.contentGrew()
            onHeightChanged: barrageViewParent.contentGrew()

            activeFocusOnTab: true
            Keys.onPressed: {
                if (event.key === Qt.Key_PageUp || event.key === Qt.Key_PageDown) {
                    barrageViewParent.pageBy(event.key === Qt.Key_PageUp ? -1 : 1)
                    event.accepted = true
                }
            }

            ScrollBar.vertical: ScrollBar {
                id: vbar
                minimumSize: 0.1
                rightPadding: 4
                policy: ScrollBar.AlwaysOn
                onPositionChanged: if (active) barrageViewParent.readerScrolled()
                contentItem: Rectangle {
                    implicitWidth: 8
                    radius: 4
                    color: Theme.scrollHandle
                    visible: vbar.size * barrageView.height < barrageView.height - 5
                }
                background: Item {}
            }
        }
    }

    // While a message's menu is open the list stays put.
    MouseArea {
        anchors.fill: listHover
        enabled: barrageViewParent.scroll.isRightMenuShowed
        acceptedButtons: Qt.NoButton
        onWheel: wheel.accepted = true
    }

    RightMenu {
        id: menu
        room: barrageViewParent.room
        chatWindow: barrageViewParent.chatWindow
        viewReporter: barrageViewParent.viewReporter
        onOpened: barrageViewParent.scroll.isRightMenuShowed = true
        onClosed: barrageViewParent.scroll.isRightMenuShowed = false
    }

    NewMessageTip {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.tipMargin
        visible: barrageViewParent.scroll.tipShown
        text: barrageViewParent.tipText
        styled: barrageViewParent.scroll.mentionWaiting
        spokenText: barrageViewParent.scroll.mentionWaiting
            ? qsTr("%1回复了你").arg(barrageViewParent.scroll.sendAtName) : barrageViewParent.tipText
        onActivated: barrageViewParent.tipClicked()
    }

    JumpNavigator {
        id: navigator
        anchors.fill: parent
        view: barrageViewParent
        list: barrageView
        room: barrageViewParent.room
    }

    Component {
        id: messageDelegate

        MessageRow {
            width: barrageView.width
            isLast: index === barrageView.count - 1
            showsDivider: index === barrageViewParent.scroll.unreadDividerRow
            highlighted: navigator.highlightMsgId !== "" && _Role_MsgUniqueId === navigator.highlightMsgId
            authType: barrageViewParent.chatWindow.authType
            maxTextWidth: barrageViewParent.chatWindow.width - Theme.rowTextInset
            onSenderRoomOpened: barrageViewParent.openRoom(roomId, barrageViewParent.jumpToSenderRoom)
            onSenderCardOpened: barrageViewParent.chatWindow.openMemberCard({ "uid": _Role_Uid, "nickName": _Role_NickName,
                                                               "avatar": _Role_Avatar,
                                                               "memberRole": _Role_AdminIdentity,
                                                               "isSelf": _Role_IsSelf })
            onMenuRequested: barrageViewParent.openMenu(type, this, item, x, y)
            onQuoteClicked: barrageViewParent.jumpToQuoted(msgId, seq)
            onLinkOpened: barrageViewParent.openLink(link)
            onRoomOpened: barrageViewParent.openRoom(roomId, barrageViewParent.jumpToRoomCard)
            onVideoOpened: barrageViewParent.openVideo(vid)
            onPictureOpened: barrageViewParent.chatWindow.openImageViewer(preview, imgIndex, msgId)
            expanded: barrageViewParent.expandedIds[_Role_MsgUniqueId] === true
            onExpandRequested: barrageViewParent.expandMessage(msgId)
        }
    }
}
