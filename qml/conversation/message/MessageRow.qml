import QtQuick 2.15
import Velmo 1.0
import ".."
import "../../theme"
import "../../members/ModerationRights.js" as Rights

// One row of the message view: the unread divider, the time label, the
// sender's avatar, badges and name over the bubble, or the notice of a
// taken-back message. Bound to its model row through required roles (the
// view sets them again when it reuses the row for another message); what
// the reader does here leaves as signals the view handles.
Item {
    id: row

    required property int index
    required property var _Role_Content
    required property string _Role_NickName
    required property string _Role_Uid
    required property string _Role_Avatar
    required property string _Role_Time
    required property int _Role_AdminIdentity
    required property string _Role_RoomId
    required property bool _Role_IsSelf
    required property int _Role_RevorkType
    required property string _Role_MsgUniqueId
    required property string _Role_MsgSeq
    required property int _Role_MsgStatus
    required property var _Role_Custom_data
    required property string _Role_FirstLineMsg

    // What the view knows about the row.
    property bool isLast: false
    property bool showsDivider: false
    property bool highlighted: false
    // The reader expanded this long message (kept by the view per message).
    property bool expanded: false
    // The user's standing in the group (ChatRoom.qml's authType).
    property int authType: MemberRole.None
    property real maxTextWidth: 274

    // Avatar or name clicked, with the sender's live room.
    signal senderRoomOpened(string roomId)
    // Avatar or name clicked on a sender without a live room: the member card.
    signal senderCardOpened()
    // The context menu of `type` (RightMenu.qml) at (x, y) in `item`.
    signal menuRequested(int type, Item item, real x, real y)
    signal quoteClicked(string msgId, string seq)
    signal linkOpened(string link)
    signal roomOpened(string roomId)
    signal videoOpened(string vid)
    signal pictureOpened(string preview, int imgIndex, string msgId)
    // The reader expanded this long message.
    signal expandRequested(string msgId)

    readonly property bool revoked: _Role_RevorkType > 0
    readonly property bool isSelf: _Role_IsSelf
    readonly property bool hasRoom: Number(_Role_RoomId) > 0
    readonly property bool failed: _Role_MsgStatus === SendState.Failed
    readonly property real firstGap: index === 0 ? 14 : 0
    readonly property real dividerHeight: showsDivider ? 28 : 0
    readonly property real topGap: firstGap + dividerHeight
    readonly property real timeHeight: _Role_Time !== "" ? 30 : 0
    readonly property real contentY: topGap + timeHeight
    // Only administrators and owners act on members below them.
    readonly property bool moderates: Rights.actsOn(authType, _Role_AdminIdentity)

    function revokedText() {
        return _Role_RevorkType === 1 ? qsTr("你撤回了一条消息") : qsTr("一条消息被撤回")
    }

    height: (revoked ? 26 : bubbleLoader.height) + timeHeight + (revoked ? 14 : 38)
            + topGap + (isLast ? 5 : 0)

    Accessible.role: Accessible.ListItem
    Accessible.name: revoked ? revokedText() : _Role_NickName + " " + _Role_FirstLineMsg

    Rectangle {
        objectName: "jumpHighlight"
        y: row.topGap
        width: parent.width
        height: parent.height - y
        color: Theme.jumpHighlight
        visible: row.highlighted
    }

    Loader {
        active: row.showsDivider
        y: row.firstGap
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
        text: row._Role_Time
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
        source: row._Role_Avatar !== "" ? row._Role_Avatar : "qrc:/images/default_avatar.png"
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
            visible: row._Role_AdminIdentity === MemberRole.Owner
            width: 24; height: 14
            anchors.verticalCenter: parent.verticalCenter
            source: visible ? "qrc:/images/group_leader.svg" : ""
        }
        Image {
            visible: row._Role_AdminIdentity === MemberRole.Admin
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
            text: row._Role_NickName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.fontSmall
            font.family: Theme.fontFamily
            color: Theme.textName
        }
    }

    // Avatar and name lead to the sender's room, or to moderation.
    MouseArea {
        enabled: !row.revoked
        x: Math.min(avatar.x, titleRow.x)
        y: row.contentY
        width: Math.max(avatar.x + avatar.width, titleRow.x + titleRow.width) - x
        height: 32
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        Accessible.role: Accessible.Button
        Accessible.name: row._Role_NickName
        onPressed: {
            if (mouse.button === Qt.RightButton && row.moderates && !row.failed)
                row.menuRequested(MenuKind.Sender, this, mouse.x, mouse.y)
        }
        onClicked: {
            if (mouse.button !== Qt.LeftButton)
                return
            if (row.hasRoom)
                row.senderRoomOpened(row._Role_RoomId)
            else if (!row.failed)
                row.senderCardOpened()
        }
    }

    Loader {
        id: bubbleLoader
        active: !row.revoked
        y: row.contentY + 24
        x: row.isSelf ? avatar.x - 10 - width : avatar.x + avatar.width + 12
        sourceComponent: MessageBaseComponent {
            objectName: "bubble"
            parts: row._Role_Content
            customData: row._Role_Custom_data
            msgUniqueId: row._Role_MsgUniqueId
            maxTextWidth: row.maxTextWidth
            onQuoteClicked: row.quoteClicked(msgId, String(row._Role_Custom_data.replyMsgSeq || ""))
            onLinkOpened: row.linkOpened(link)
            onRoomOpened: row.roomOpened(roomId)
            onVideoOpened: row.videoOpened(vid)
            onPictureOpened: row.pictureOpened(preview, imgIndex, row._Role_MsgUniqueId)
            onExpandRequested: row.expandRequested(row._Role_MsgUniqueId)
            onRightPressed: {
                if (!row.failed)
                    row.menuRequested(MenuKind.Message, this, x, y)
            }
        }
    }

    // Whether the message is expanded belongs to the message: a row reused
    // for another one shows that one's state.
    Binding {
        target: bubbleLoader.item
        property: "expanded"
        value: row.expanded
    }

    Loader {
        active: row.isSelf && !row.revoked && row.failed
        x: bubbleLoader.x - 8 - 20
        y: bubbleLoader.y + (bubbleLoader.height - 20) / 2
        sourceComponent: SvgImage {
            width: 20
            height: 20
            source: "qrc:/images/send_error.svg"
            Accessible.name: qsTr("发送失败")
        }
    }
}
