import QtQuick 2.15
import QtQuick.Window 2.12
import QtQuick.Controls 2.12
import Velmo 1.0
import "../theme"
import "ModerationRights.js" as Rights

// A member at a glance: picture, name, role, join time, mute state and the
// member's latest messages in this group, with the moderation the viewer's
// rights allow (the same decision as the context menus). Mutes and reports
// go through the room's existing requests; the clean-up takes back all of
// the member's messages of a recent window in one request.
Window {
    id: card

    // The chat room it asks and hears from.
    required property QtObject room
    // The chat window it belongs to: its state (role, pinning, page) and
    // the dialogs and toasts it opens.
    required property QtObject chatWindow

    property string uid: ""
    property string nickName: ""
    property string avatar: ""
    // The member's role: 3 owner, 2 administrator, 1 member.
    property int memberRole: 1
    property bool isSelf: false
    // The viewer's role (ChatRoom.qml's authType).
    property int viewerRole: chatWindow ? chatWindow.authType : MemberRole.None
    // The room's MemberModeration (or a stand-in in tests).
    property var moderation: null
    // Join time and mute end as the member list told them (seconds since the
    // epoch; mute end 0 none, -1 without end).
    property var facts: moderation ? moderation.facts(uid) : ({ "known": false, "joinTime": 0, "muteUntil": 0 })
    property var messages: moderation ? moderation.recentMessages(uid, 20) : []
    // Older messages may wait in the archive until a page comes back empty.
    property bool olderMore: true
    property bool olderLoading: false
    // "mute" or "cleanup" while a request is out.
    property string pending: ""
    property string resultText: ""

    readonly property bool moderates: Rights.actsOn(viewerRole, memberRole)
    readonly property bool muted: facts.muteUntil === -1 || facts.muteUntil * 1000 > Date.now()
    readonly property var newestMessage: messages.length > 0 ? messages[0] : null

    width: 360
    height: 520
    color: Theme.surface
    flags: Qt.Dialog | (chatWindow && chatWindow.isTopMost ? Qt.WindowStaysOnTopHint : 0)
    title: qsTr("成员资料")

    function muteText() {
        if (!facts.known)
            return qsTr("未知")
        if (facts.muteUntil === -1)
            return qsTr("永久禁言")
        if (muted)
            return qsTr("禁言至 %1").arg(Qt.formatDateTime(new Date(facts.muteUntil * 1000), "yyyy-MM-dd hh:mm"))
        return qsTr("未禁言")
    }

    function joinText() {
        return facts.known && facts.joinTime > 0
                ? Qt.formatDateTime(new Date(facts.joinTime * 1000), "yyyy-MM-dd hh:mm") : qsTr("未知")
    }

    function mute(seconds) {
        pending = "mute"
        resultText = ""
        room.requestSetBlack(uid, seconds, BlackListReach.Group)
    }

    function cleanUp(seconds) {
        pending = "cleanup"
        resultText = ""
        moderation.cleanUp(uid, seconds)
    }

    function report() {
        if (newestMessage)
            chatWindow.createNotice({ "noticeType": NoticeKind.Report, "uid": uid, "msgId": newestMessage.msgSeq })
    }

    function refreshMessages() {
        messages = moderation ? moderation.recentMessages(uid, 20) : []
        olderMore = true
    }

    // The archive's older messages go below those in the rows.
    function loadOlder() {
        olderLoading = true
        moderation.requestOlderMessages(uid, messages.length > 0 ? String(messages[messages.length - 1].msgSeq) : "")
    }

    Shortcut {
        sequences: ["Esc", "Ctrl+W"]
        onActivated: card.close()
    }

    Connections {
        target: room
        ignoreUnknownSignals: true
        function onNoticeRequestFinished(_errorType, _code, _message) {
            if (card.pending !== "mute")
                return
            card.pending = ""
            card.resultText = _errorType === 0 && _code === 0 ? qsTr("操作成功") : _message
            if (_errorType === 0 && _code === 0)
                room.requestMemberInfo()
        }
        function onRevokeMsgReceived(_msgId) { card.refreshMessages() }
    }

    Connections {
        target: card.moderation
        ignoreUnknownSignals: true
        // A mute set or lifted here shows once the member list has it.
        function onFactsChanged(forUid) {
            if (forUid === card.uid)
                card.facts = card.moderation.facts(card.uid)
        }
        function onOlderMessages(forUid, older, more) {
            if (forUid !== card.uid)
                return
            card.olderLoading = false
            var known = {}
            for (var i = 0; i < card.messages.length; ++i)
                known[card.messages[i].msgSeq] = true
            card.messages = card.messages.concat(older.filter(function(m) { return !known[m.msgSeq] }))
            card.olderMore = more
        }
        function onOlderMessagesFailed(forUid, errorType, code, message) {
            if (forUid !== card.uid)
                return
            card.olderLoading = false
            card.resultText = message
        }
        function onCleanUpFinished(errorType, code, message, count) {
            card.pending = ""
            card.resultText = errorType === 0 && code === 0 ? qsTr("已撤回%1条消息").arg(count) : message
            card.refreshMessages()
        }
    }

    component CardButton: Rectangle {
        id: button
        property string label: ""
        property bool accent: false
        signal activated()
        width: Math.max(72, buttonText.implicitWidth + 20)
        height: 26
        radius: 3
        color: accent ? Theme.accent : Theme.surface
        border.color: accent ? Theme.accent : Theme.outline
        opacity: card.pending === "" ? 1 : 0.5
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.onPressAction: if (card.pending === "") button.activated()
        Keys.onSpacePressed: if (card.pending === "") button.activated()
        Text {
            id: buttonText
            anchors.centerIn: parent
            text: button.label
            color: button.accent ? Theme.textOnAccent : Theme.textBody
            font.pixelSize: Theme.fontSmall
            font.family: Theme.fontFamily
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            enabled: card.pending === ""
            onClicked: button.activated()
        }
    }

    Column {
        id: head
        x: 20
        y: 20
        width: card.width - 40
        spacing: 12

        Row {
            spacing: 12
            UserAvatar {
                objectName: "cardAvatar"
                width: 56
                height: 56
                source: card.avatar !== "" ? card.avatar : "qrc:/images/default_avatar.png"
                Accessible.name: qsTr("%1的头像").arg(card.nickName)
            }
            Column {
                spacing: 6
                anchors.verticalCenter: parent.verticalCenter
                Row {
                    spacing: 6
                    Text {
                        objectName: "cardName"
                        text: card.nickName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        width: Math.min(implicitWidth, 180)
                        color: Theme.textBody
                        font.pixelSize: Theme.fontTitle
                        font.family: Theme.fontFamily
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Image {
                        objectName: "cardBadge"
                        visible: card.memberRole >= MemberRole.Admin
                        width: card.memberRole === MemberRole.Owner ? 24 : 33
                        height: 14
                        anchors.verticalCenter: parent.verticalCenter
                        source: card.memberRole === MemberRole.Owner ? "qrc:/images/group_leader.svg"
                                                      : card.memberRole === MemberRole.Admin ? "qrc:/images/group_manager.svg" : ""
                        Accessible.role: Accessible.Graphic
                        Accessible.name: card.memberRole === MemberRole.Owner ? qsTr("群主") : qsTr("管理员")
                    }
                }
                Text {
                    objectName: "cardJoinTime"
                    text: qsTr("入群时间：%1").arg(card.joinText())
                    color: Theme.textQuiet
                    font.pixelSize: Theme.fontSmall
                    font.family: Theme.fontFamily
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    objectName: "cardMuteState"
                    text: qsTr("禁言状态：%1").arg(card.muteText())
                    color: card.muted ? Theme.textAlert : Theme.textQuiet
                    font.pixelSize: Theme.fontSmall
                    font.family: Theme.fontFamily
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        Flow {
            objectName: "muteActions"
            visible: card.moderates
            width: parent.width
            spacing: 6
            CardButton { objectName: "mute600"; label: qsTr("禁言10分钟"); onActivated: card.mute("600") }
            CardButton { objectName: "mute3600"; label: qsTr("禁言1小时"); onActivated: card.mute("3600") }
            CardButton { objectName: "mute86400"; label: qsTr("禁言1天"); onActivated: card.mute("86400") }
            CardButton { objectName: "muteForGood"; label: qsTr("永久禁言"); onActivated: card.mute("4294967295") }
            CardButton {
                objectName: "liftMute"
                visible: card.muted
                label: qsTr("解除禁言")
                onActivated: card.mute("0")
            }
        }

        Flow {
            objectName: "cleanUpActions"
            visible: card.moderates
            width: parent.width
            spacing: 6
            CardButton { objectName: "cleanUp600"; label: qsTr("撤回10分钟内消息"); onActivated: card.cleanUp(600) }
            CardButton { objectName: "cleanUp3600"; label: qsTr("撤回1小时内消息"); onActivated: card.cleanUp(3600) }
            CardButton { objectName: "cleanUp86400"; label: qsTr("撤回24小时内消息"); onActivated: card.cleanUp(86400) }
        }

        Flow {
            width: parent.width
            spacing: 6
            CardButton {
                objectName: "reportMember"
                visible: Rights.mayReport(card.isSelf) && card.newestMessage !== null
                label: qsTr("举报")
                onActivated: card.report()
            }
        }

        Text {
            objectName: "cardResult"
            visible: text !== ""
            width: parent.width
            text: card.resultText
            wrapMode: Text.Wrap
            color: Theme.textAlert
            font.pixelSize: Theme.fontSmall
            font.family: Theme.fontFamily
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Rectangle { width: parent.width; height: 1; color: Theme.divider }

        Text {
            text: qsTr("最近发言")
            color: Theme.textTitle
            font.pixelSize: Theme.fontBody
            font.family: Theme.fontFamily
        }
    }

    ListView {
        id: messageList
        objectName: "cardMessages"
        anchors.top: head.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        anchors.topMargin: 10
        clip: true
        model: card.messages
        spacing: 6
        Accessible.role: Accessible.List
        Accessible.name: qsTr("最近发言")
        delegate: Text {
            width: messageList.width
            text: (modelData.revoked ? qsTr("（已撤回）") : "") + modelData.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: modelData.revoked ? Theme.textFaint : Theme.textBody
            font.pixelSize: Theme.fontSmall
            font.family: Theme.fontFamily
            Accessible.role: Accessible.ListItem
            Accessible.name: text
        }
        footer: Item {
            width: messageList.width
            height: card.olderMore ? 34 : 0
            CardButton {
                objectName: "olderMessages"
                visible: card.olderMore
                y: 8
                label: card.olderLoading ? qsTr("加载中…") : qsTr("更早的发言")
                onActivated: if (!card.olderLoading) card.loadOlder()
            }
        }
        Text {
            anchors.centerIn: parent
            visible: messageList.count === 0 && !card.olderMore
            text: qsTr("暂无发言")
            color: Theme.textQuiet
            font.pixelSize: Theme.fontSmall
            font.family: Theme.fontFamily
        }
    }
}
