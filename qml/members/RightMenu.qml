import QtQuick 2.12
import QtQuick.Controls 2.12
import Velmo 1.0
import QtGraphicalEffects 1.0
import "../theme"

// The context menu of a message, of a member or a message's sender seen by
// an administrator, and of a black-listed user (a MenuKind).
// Every moderation step goes through the window's notice dialog.
Menu {
    id: menu

    // The chat room it asks and hears from.
    required property QtObject room
    // The chat window it belongs to: its state (role, pinning, page) and
    // the dialogs and toasts it opens.
    required property QtObject chatWindow
    // Where the clicks are reported; none in some tests.
    property QtObject viewReporter: null

    property int menuType: MenuKind.Message
    property string uid: ""
    property string msgId: ""
    property string msgSeq: ""
    property bool isSelf: false
    // What "回复" and "复制" need from the message.
    property string nickName: ""
    property string firstLineMsg: ""
    property string allMsg: ""
    // End of the black-list entry, as the black list shows it.
    property string endTime: ""
    property int authType: chatWindow ? chatWindow.authType : MemberRole.None

    function report(type) {
        if (viewReporter)
            viewReporter.reportChatRoomRightMenuClick(
                        room.groupId(), chatWindow.groupName, type, menu.uid)
    }

    width: menuType === MenuKind.Message ? 84 : 126
    topPadding: 1
    bottomPadding: 1

    background: Item {
        implicitWidth: menu.width
        RectangularGlow {
            anchors.fill: box
            glowRadius: 3
            spread: 0.1
            color: Theme.shadowMenu
        }
        Rectangle {
            id: box
            anchors.fill: parent
            color: Theme.surface
            border.color: Theme.frameBorder
        }
    }

    RightMenuItem {
        text: qsTr("加入黑名单")
        shown: menu.menuType === MenuKind.Member || menu.menuType === MenuKind.Sender
        onTriggered: chatWindow.createNotice({ "noticeType": NoticeKind.AddToBlackList, "uid": menu.uid })
    }
    RightMenuItem {
        text: qsTr("移出黑名单")
        shown: menu.menuType === MenuKind.BlackListed
        onTriggered: chatWindow.createNotice({ "noticeType": NoticeKind.RemoveFromBlackList, "uid": menu.uid, "endTime": menu.endTime })
    }
    RightMenuItem {
        text: qsTr("回复")
        shown: menu.menuType === MenuKind.Message
        onTriggered: {
            chatWindow.replyMessage(menu.nickName, menu.firstLineMsg, menu.msgId, menu.uid, menu.msgSeq)
            menu.report(MenuClick.Reply)
        }
    }
    RightMenuItem {
        text: qsTr("撤回")
        shown: menu.menuType === MenuKind.Message && (menu.isSelf || menu.authType > MemberRole.Member)
        onTriggered: chatWindow.createNotice({ "noticeType": NoticeKind.Recall, "uid": menu.uid,
                                                   "msgId": menu.msgId, "msgSeq": menu.msgSeq })
    }
    RightMenuItem {
        text: qsTr("复制")
        shown: menu.menuType === MenuKind.Message
        onTriggered: {
            room.copyMessage(menu.allMsg)
            chatWindow.showToast(qsTr("复制成功"), 4000)
            menu.report(MenuClick.Copy)
        }
    }
    RightMenuItem {
        text: qsTr("举报")
        shown: menu.menuType === MenuKind.Message && !menu.isSelf
        // The report request names a message by its sequence number.
        onTriggered: chatWindow.createNotice({ "noticeType": NoticeKind.Report, "uid": menu.uid, "msgId": menu.msgSeq })
    }
}
