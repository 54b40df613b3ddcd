import QtQuick 2.15
import QtQuick.Controls 2.12
import QtGraphicalEffects 1.0
import "theme"
import "message"

// The conversation. Follows the newest message unless the reader has
// scrolled away; then it keeps the reader's place and counts what arrived.
Item {
    id: barrageViewParent

    property bool isLocked: false
    property int unreadNum: 0
    property int atIndex: -1
    property string sendAtName: ""
    property bool isReqHis: false
    property bool isRightMenuShowed: false
    property bool tipShown: false
    // Set while the list moves to its end: the move itself creates rows and
    // so changes the content height again; such a change asks for one more
    // move once this one is done, never for a nested one.
    property bool movingToEnd: false
    property bool endMovedAgain: false
    property var model: chatRoomDialog._chat_room ? chatRoomDialog._chat_room.messageList : null
    readonly property alias listView: barrageView
    readonly property alias scrollBar: vbar
    readonly property alias messageMenu: menu
    readonly property alias midnightTimer: midnight
    readonly property alias navigator: navigator
    // Row of the first message that arrived unseen while the window was
    // inactive (-1 none); armed again each time the window loses focus.
    property int unreadDividerRow: -1
    property bool dividerArmed: true
    // The sender's name comes from another user: escape it before it joins
    // the markup of the tip.
    readonly property string tipText: atIndex >= 0
        ? '<font color="#333333">' + escapeHtml(sendAtName) + '</font>回复了你'
        : unreadNum === 0 ? "回到底部" : "收到" + unreadNum + "条新消息"

    function escapeHtml(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;")
                           .replace(/>/g, "&gt;").replace(/"/g, "&quot;")
    }

    // Milliseconds from `now` to the next local midnight.
    function firstMidnightInterval(now) {
        var midnightToday = new Date(now.getTime())
        midnightToday.setHours(0, 0, 0, 0)
        return 24 * 3600 * 1000 - (now.getTime() - midnightToday.getTime())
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
        return barrageView.count - 1
    }

    function unlock() {
        tipShown = false
        unreadNum = 0
        isLocked = false
    }

    // A list without height (before the window has its size) would build
    // rows for nothing; the first real height brings it to the end.
    function scrollToEnd() {
        if (barrageView.height <= 0)
            return
        if (movingToEnd) {
            endMovedAgain = true
            return
        }
        movingToEnd = true
        for (var pass = 0; pass < 3; ++pass) {
            endMovedAgain = false
            barrageView.positionViewAtEnd()
            if (!endMovedAgain)
                break
        }
        // A row that grew after it was laid out (the unread divider) can
        // leave the end a few pixels short: bring the last row's bottom in.
        var last = barrageView.itemAtIndex(barrageView.count - 1)
        if (last && last.y + last.height > barrageView.contentY + barrageView.height)
            barrageView.contentY = last.y + last.height - barrageView.height
        movingToEnd = false
    }

    function setBottom() {
        navigator.forget()
        unreadDividerRow = -1
        returnToBottom()
    }

    // Ctrl+End, and where a way back leads nowhere.
    function returnToBottom() {
        atIndex = -1
        sendAtName = ""
        unlock()
        scrollToEnd()
    }

    function showToast(message, duration) {
        chatRoomDialog.showToast(message, duration)
    }

    // Page Up (-1) and Page Down (1): a view's height, less a line of overlap.
    function pageBy(direction) {
        var top = barrageView.originY
        var bottom = Math.max(top, barrageView.originY + barrageView.contentHeight - barrageView.height)
        var next = barrageView.contentY + direction * Math.max(1, barrageView.height - 40)
        // Rows built on the way change the content height: held, the view
        // is not pulled back to the end meanwhile.
        isLocked = true
        barrageView.contentY = Math.max(top, Math.min(bottom, next))
        readerScrolled()
    }

    function noteUnseenArrival() {
        if (chatRoomDialog.active === true || !dividerArmed)
            return
        // The message that arrived may still wait for the next batch, or
        // outside the list while the reader is scrolled up: its row is the
        // one it will get.
        model.flushPending()
        var last = barrageView.count - 1 + model.heldCount()
        if (last < 0 || (model.heldCount() === 0 && model.data(model.index(last, 0), navigator.isSelfRole)))
            return
        dividerArmed = false
        unreadDividerRow = last
    }

    // The reader moved the list (drag or wheel).
    function readerScrolled() {
        var lastSeen = bottomRow()
        if (atIndex >= 0 && lastSeen >= atIndex)
            atIndex = -1
        if (vbar.position * barrageView.height < 3 && !isReqHis && chatRoomDialog._chat_room) {
            isReqHis = true
            chatRoomDialog._chat_room.requestHistoryMsg()
        }
        if (lastSeen < barrageView.count - 1) {
            tipShown = true
            isLocked = true
        } else {
            unlock()
        }
    }

    // Rows, their heights and the view's height change many times while a
    // batch of rows arrives: the view follows the bottom once for all of
    // them, after they are in.
    function contentGrew() {
        if (isLocked || vbar.active || isReqHis)
            return
        tipShown = false
        Qt.callLater(followBottom)
    }

    function followBottom() {
        if (!isLocked && !vbar.active && !isReqHis)
            scrollToEnd()
    }

    function messageArrived(_atIndex, _sendAtName) {
        noteUnseenArrival()
        if (!isLocked)
            return
        if (_atIndex >= 0) {
            atIndex = _atIndex
            sendAtName = _sendAtName
            unreadNum = 0
        } else {
            unreadNum += 1
        }
        tipShown = true
    }

    function historyArrived(_count) {
        if (_count > 0 && unreadDividerRow >= 0)
            unreadDividerRow += _count
        if (navigator.pageArrived(_count)) {
            if (_count > 0 && atIndex >= 0)
                atIndex += _count
            return
        }
        if (_count === 0) {
            isReqHis = false
            return
        }
        isReqHis = true
        historyTimer.count = _count
        historyTimer.restart()
    }

    function viewAtEnd() {
        return barrageView.contentY + barrageView.height >= barrageView.originY + barrageView.contentHeight - 5
    }

    function tipClicked() {
        // A mention that arrived while the reader was scrolled up waited
        // outside the list with the other new messages: it is among the
        // newest, which the way back to the bottom brings in and shows.
        if (atIndex >= barrageView.count) {
            navigator.rememberPlace()
            returnToBottom()
            return
        }
        if (atIndex >= 0) {
            navigator.rememberPlace()
            navigator.show(atIndex, navigator.rowMsgId(atIndex), ListView.Center)
            atIndex = -1
            sendAtName = ""
            return
        }
        unlock()
        scrollToEnd()
    }

    // `seq`: the quoted message's sequence number, "" when unknown.
    function jumpToQuoted(msgId, seq) {
        navigator.jumpTo(msgId, seq, ListView.Beginning)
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
    onIsLockedChanged: if (model) model.followingBottom = !isLocked
    onModelChanged: if (model) model.followingBottom = !isLocked

    Connections {
        target: barrageViewParent.model
        ignoreUnknownSignals: true
        // Rows the bounded list let go of: a remembered row moved up.
        function onTopRowsDropped(count) {
            if (barrageViewParent.atIndex >= 0)
                barrageViewParent.atIndex = Math.max(-1, barrageViewParent.atIndex - count)
            if (barrageViewParent.unreadDividerRow >= 0)
                barrageViewParent.unreadDividerRow = Math.max(-1, barrageViewParent.unreadDividerRow - count)
        }
    }

    Connections {
        target: chatRoomDialog._chat_room
        ignoreUnknownSignals: true
        function onNewMessageReceived(_atIndex, _sendAtName) { barrageViewParent.messageArrived(_atIndex, _sendAtName) }
        function onHistoryMessageReceived(_count) { barrageViewParent.historyArrived(_count) }
        function onStreamFetched(_stream, _hight, _super) { chatRoomDialog.openVideo(_stream) }
        function onShowMessageRequested(_msgId) { navigator.jumpTo(_msgId, "", ListView.Center) }
        function onActiveWindow() { barrageViewParent.unreadDividerRow = -1 }
    }

    Connections {
        target: chatRoomDialog
        ignoreUnknownSignals: true
        function onActiveChanged() {
            if (!chatRoomDialog.active)
                barrageViewParent.dividerArmed = true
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
            if (!barrageViewParent.isLocked) {
                barrageViewParent.tipShown = false
                barrageViewParent.scrollToEnd()
            } else {
                // Keep the reader on the message they were reading.
                barrageView.positionViewAtIndex(count, ListView.Beginning)
                if (barrageViewParent.atIndex >= 0)
                    barrageViewParent.atIndex += count
            }
            barrageViewParent.isReqHis = false
        }
    }

    Timer {
        id: midnight
        interval: barrageViewParent.firstMidnightInterval(new Date())
        running: true
        repeat: true
        onTriggered: {
            interval = 24 * 3600 * 1000
            if (chatRoomDialog._chat_room)
                chatRoomDialog._chat_room.refreshMsgTime()
        }
    }

    ListView {
        id: barrageView
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: barrageViewParent.model
        delegate: messageDelegate
        // Rows are built for each message, not reused: with reuse every
        // message handed to a pooled row left memory behind (some KB a
        // message, without bound in a busy room).
        reuseItems: false
        Accessible.role: Accessible.List
        Accessible.name: "消息列表"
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

    // While a message's menu is open the list stays put.
    MouseArea {
        anchors.fill: barrageView
        enabled: barrageViewParent.isRightMenuShowed
        acceptedButtons: Qt.NoButton
        onWheel: wheel.accepted = true
    }

    RightMenu {
        id: menu
        onOpened: barrageViewParent.isRightMenuShowed = true
        onClosed: barrageViewParent.isRightMenuShowed = false
    }

    Item {
        id: tip
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 14
        width: tipLabel.implicitWidth + 32
        height: 34
        visible: barrageViewParent.tipShown
        Accessible.role: Accessible.Button
        Accessible.name: barrageViewParent.atIndex >= 0 ? barrageViewParent.sendAtName + "回复了你" : tipLabel.text
        Accessible.onPressAction: barrageViewParent.tipClicked()

        RectangularGlow {
            anchors.fill: tipBox
            glowRadius: 3
            spread: 0.1
            color: "#14000000"
            cornerRadius: 5
        }
        Rectangle {
            id: tipBox
            anchors.fill: parent
            color: "#ffffff"
            radius: 3
            border.color: Theme.tipBorder
        }
        SvgImage {
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 10
            source: "qrc:/images/msg_tips_down.svg"
        }
        Text {
            id: tipLabel
            x: 22
            anchors.verticalCenter: parent.verticalCenter
            text: barrageViewParent.tipText
            textFormat: barrageViewParent.atIndex >= 0 ? Text.StyledText : Text.PlainText
            font.pixelSize: Theme.fontSmall
            font.family: Theme.fontFamily
            color: Theme.textAlert
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: barrageViewParent.tipClicked()
        }
    }

    JumpNavigator {
        id: navigator
        anchors.fill: parent
        view: barrageViewParent
        list: barrageView
        room: chatRoomDialog._chat_room
    }

    Component {
        id: messageDelegate

        Item {
            id: row

            readonly property var rowData: model
            readonly property bool revoked: model._Role_RevorkType > 0
            readonly property bool isSelf: model._Role_IsSelf
            readonly property bool hasRoom: Number(model._Role_RoomId) > 0
            readonly property real dividerHeight: index === barrageViewParent.unreadDividerRow ? 28 : 0
            readonly property real topGap: (index === 0 ? 14 : 0) + dividerHeight
            readonly property real timeHeight: model._Role_Time !== "" ? 30 : 0
            readonly property real contentY: topGap + timeHeight
            readonly property bool senderActive: hasRoom || (chatRoomDialog.authType > 1 && model._Role_AdminIdentity < 2)

            width: barrageView.width
            height: (revoked ? 26 : bubbleLoader.height) + timeHeight + (revoked ? 14 : 38)
                    + topGap + (index === barrageView.count - 1 ? 5 : 0)

            Accessible.role: Accessible.ListItem
            Accessible.name: revoked ? revokedText() : model._Role_NickName + " " + model._Role_FirstLineMsg

            function revokedText() {
                return model._Role_RevorkType === 1 ? "你撤回了一条消息" : "一条消息被撤回"
            }

            Rectangle {
                objectName: "jumpHighlight"
                y: (index === 0 ? 14 : 0) + row.dividerHeight
                width: parent.width
                height: parent.height - y
                color: "#fff1eb"
                visible: navigator.highlightMsgId !== "" && String(model._Role_MsgUniqueId) === navigator.highlightMsgId
            }

            Loader {
                active: row.dividerHeight > 0
                y: (index === 0 ? 14 : 0)
                width: parent.width
                sourceComponent: UnreadDivider { objectName: "unreadDivider" }
            }

            Text {
                y: row.topGap
                width: parent.width
                height: 30
                visible: row.timeHeight > 0
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: model._Role_Time
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontSmall
                font.family: Theme.fontFamily
                color: Theme.textFaint
            }

            Loader {
                active: row.revoked
                anchors.horizontalCenter: parent.horizontalCenter
                y: row.contentY + 14
                sourceComponent: TakenBackPart { text: row.revokedText() }
            }

            UserAvatar {
                id: avatar
                visible: !row.revoked
                x: row.isSelf ? row.width - 46 : 14
                y: row.contentY
                width: 32
                height: 32
                source: model._Role_Avatar !== "" ? model._Role_Avatar : "qrc:/images/default_avatar.png"
            }

            Row {
                id: titleRow
                visible: !row.revoked
                y: row.contentY
                x: row.isSelf ? avatar.x - 10 - width : avatar.x + avatar.width + 10
                height: 16
                spacing: 4
                layoutDirection: row.isSelf ? Qt.RightToLeft : Qt.LeftToRight
                Image {
                    visible: model._Role_AdminIdentity === 3
                    width: 24; height: 14
                    anchors.verticalCenter: parent.verticalCenter
                    source: visible ? "qrc:/images/group_leader.svg" : ""
                }
                Image {
                    visible: model._Role_AdminIdentity === 2
                    width: 33; height: 14
                    anchors.verticalCenter: parent.verticalCenter
                    source: visible ? "qrc:/images/group_manager.svg" : ""
                }
                Image {
                    visible: row.hasRoom
                    width: 24; height: 14
                    anchors.verticalCenter: parent.verticalCenter
                    source: visible ? "qrc:/images/anchor.svg" : ""
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, row.width - 200)
                    text: model._Role_NickName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.fontSmall
                    font.family: Theme.fontFamily
                    color: Theme.textName
                }
            }

            // Avatar and name lead to the sender's room, or to moderation.
            MouseArea {
                enabled: !row.revoked && row.senderActive
                x: Math.min(avatar.x, titleRow.x)
                y: row.contentY
                width: Math.max(avatar.x + avatar.width, titleRow.x + titleRow.width) - x
                height: 32
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                cursorShape: row.hasRoom ? Qt.PointingHandCursor : Qt.ArrowCursor
                Accessible.role: Accessible.Button
                Accessible.name: model._Role_NickName
                onPressed: {
                    if (mouse.button === Qt.RightButton && chatRoomDialog.authType > 1
                            && model._Role_AdminIdentity < 2 && model._Role_MsgStatus !== 3)
                        barrageViewParent.openMenu(4, row.rowData, this, mouse.x, mouse.y)
                }
                onClicked: {
                    if (mouse.button === Qt.LeftButton && row.hasRoom) {
                        _app.openLiveRoom(String(model._Role_RoomId))
                        chatRoomDialog.reportJump(1, String(model._Role_RoomId))
                    }
                }
            }

            Loader {
                id: bubbleLoader
                active: !row.revoked
                y: row.contentY + 24
                x: row.isSelf ? avatar.x - 10 - width : avatar.x + avatar.width + 12
                sourceComponent: MessageBaseComponent {
                    objectName: "bubble"
                    parts: model._Role_Content
                    customData: model._Role_Custom_data
                    msgUniqueId: String(model._Role_MsgUniqueId)
                    maxTextWidth: chatRoomDialog.width - 176
                    onQuoteClicked: barrageViewParent.jumpToQuoted(msgId, String(model._Role_Custom_data.replyMsgSeq || ""))
                    onLinkOpened: {
                        chatRoomDialog._chat_room.openLink(link)
                        chatRoomDialog.reportJump(4, link)
                    }
                    onRoomOpened: {
                        _app.openLiveRoom(roomId)
                        chatRoomDialog.reportJump(2, roomId)
                    }
                    onVideoOpened: {
                        chatRoomDialog._chat_room.requestVideoUrl(vid)
                        chatRoomDialog.reportJump(3, vid)
                    }
                    onPictureOpened: chatRoomDialog.openImageViewer(preview, imgIndex, msgUniqueId)
                    onRightPressed: {
                        if (model._Role_MsgStatus !== 3)
                            barrageViewParent.openMenu(3, row.rowData, this, x, y)
                    }
                }
            }

            Loader {
                active: row.isSelf && !row.revoked && model._Role_MsgStatus === 3
                x: bubbleLoader.x - 8 - 20
                y: bubbleLoader.y + (bubbleLoader.height - 20) / 2
                sourceComponent: SvgImage {
                    width: 20
                    height: 20
                    source: "qrc:/images/send_error.svg"
                    Accessible.name: "发送失败"
                }
            }
        }
    }
}
