import QtQuick 2.12
import QtQuick.Controls 2.12
import QtGraphicalEffects 1.0
import "../theme"

// The context menu of a message (type 3), of a member or a message's sender
// seen by an administrator (0 and 4), and of a black-listed user (2).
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

    property int menuType: 3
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
    property int authType: chatWindow ? chatWindow.authType : 0

    function report(type) {
        if (viewReporter)
            viewReporter.reportChatRoomRightMenuClick(
                        room.groupId(), chatWindow.groupName, type, menu.uid)
    }

    width: menuType === 3 ? 84 : 126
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
        shown: menu.menuType === 0 || menu.menuType === 4
        onTriggered: chatWindow.createNotice({ "noticeType": 1, "uid": menu.uid })
    }
    RightMenuItem {
        text: qsTr("移出黑名单")
        shown: menu.menuType === 2
        onTriggered: chatWindow.createNotice({ "noticeType": 3, "uid": menu.uid, "endTime": menu.endTime })
    }
    RightMenuItem {
        text: qsTr("回复")
        shown: menu.menuType === 3
        onTriggered: {
            chatWindow.replyMessage(menu.nickName, menu.firstLineMsg, menu.msgId, menu.uid, menu.msgSeq)
            menu.report(2)
        }
    }
    RightMenuItem {
        text: qsTr("撤回")
        shown: menu.menuType === 3 && (menu.isSelf || menu.authType > 1)
        onTriggered: chatWindow.createNotice({ "noticeType": 0, "uid": menu.uid,
                                                   "msgId": menu.msgId, "msgSeq": menu.msgSeq })
    }
    RightMenuItem {
        text: qsTr("复制")
        shown: menu.menuType === 3
        onTriggered: {
            room.copyMessage(menu.allMsg)
            chatWindow.showToast(qsTr("复制成功"), 4000)
            menu.report(1)
        }
    }
    RightMenuItem {
        text: qsTr("举报")
        shown: menu.menuType === 3 && !menu.isSelf
        // The report request names a message by its sequence number.
        onTriggered: chatWindow.createNotice({ "noticeType": 2, "uid": menu.uid, "msgId": menu.msgSeq })
    }
}
