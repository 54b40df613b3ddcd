import QtQuick 2.12
import QtQuick.Controls 2.12
import Velmo 1.0
import QtGraphicalEffects 1.12
import "../theme"
import "ModerationRights.js" as Rights

// The member page over the chat page: the member list, and for
// administrators and the owner the black list, each with its context menu,
// the group's slow mode and its moderation log.
Rectangle {
    id: memberPage

    // The chat room it asks and hears from.
    required property QtObject room
    // The chat window it belongs to: its state (role, pinning, page) and
    // the dialogs and toasts it opens.
    required property QtObject chatWindow
    // Where the clicks are reported; none in some tests.
    property QtObject viewReporter: null

    // 0 member list, 1 black list.
    property int memberType: 0
    property var blackListModel: null
    property var rightMenuObj: null
    readonly property bool canManage: chatWindow.authType > MemberRole.Member
    readonly property int endColumnX: Math.max(width / 2, 223)

    anchors.fill: parent
    anchors.topMargin: 36
    color: Theme.surface

    onVisibleChanged: {
        if (!visible) {
            memberType = 0
            closeMenu()
        }
    }

    function showBlackList() {
        memberType = 1
        room.requestBlackList()
    }

    function blackListEndText(expire) {
        if (expire === 0)
            return qsTr("永久")
        var end = new Date(expire * 1000)
        return Qt.formatDateTime(end, "yyyy-MM-dd ") + Qt.formatDateTime(end, "hh:mm:ss")
    }

    function closeMenu() {
        if (rightMenuObj) {
            rightMenuObj.destroy()
            rightMenuObj = null
        }
    }

    // The message view's context menu: type 0 a member, 2 a black-listed user.
    function openMenu(menuType, uid, endTime) {
        closeMenu()
        var component = Qt.createComponent("RightMenu.qml")
        if (component.status !== Component.Ready) {
            console.error(component.errorString())
            return
        }
        rightMenuObj = component.createObject(memberPage, {
            "room": room,
            "chatWindow": chatWindow,
            "viewReporter": viewReporter,
            "menuType": menuType,
            "uid": uid,
            "endTime": endTime
        })
        if (typeof rightMenuObj.popup === "function")
            rightMenuObj.popup()
        else
            rightMenuObj.open()
    }

    Connections {
        target: room
        ignoreUnknownSignals: true
        function onBlackListResult(_model) {
            memberPage.blackListModel = _model
        }
    }

    // Swallows clicks and wheel events meant for the chat page below.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel.accepted = true
    }

    Item {
        id: header
        y: -36
        width: 160
        height: 36
        // The header sits in the title strip: cover the group icon that
        // reaches up into it, keeping the window's 1 px border.
        Rectangle {
            y: 1
            width: parent.width
            height: parent.height - 1
            color: Theme.titleBar
        }
        Image {
            objectName: "backButton"
            width: 36
            height: 36
            sourceSize: Qt.size(36, 36)
            source: "qrc:/images/left_arrow.svg"
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("返回")
            Accessible.onPressAction: chatWindow.panelType = 0
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: chatWindow.panelType = 0
            }
        }
        Text {
            x: 36
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("成员管理")
            color: Theme.textTitle
            font.pixelSize: Theme.fontBody
            font.family: Theme.fontFamily
        }
    }

    Item {
        id: tabRow
        objectName: "memberTabs"
        visible: memberPage.canManage
        width: parent.width
        height: 52

        PageTab {
            objectName: "memberListTab"
            x: 36
            label: qsTr("成员列表")
            current: memberPage.memberType === 0
            onClicked: memberPage.memberType = 0
        }
        PageTab {
            id: blackListTab
            objectName: "blackListTab"
            x: 128
            label: qsTr("黑名单")
            current: memberPage.memberType === 1
            onClicked: memberPage.showBlackList()
        }
        SlowModeChooser {
            objectName: "slowModeChooser"
            anchors.right: moderationLogLink.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            // Between the tabs and the log link, however narrow the window.
            width: Math.min(110, moderationLogLink.x - 8 - (blackListTab.x + blackListTab.width + 8))
            room: memberPage.room
            seconds: chatWindow.slowModeSeconds
            onSlowModeSet: {
                chatWindow.slowModeSeconds = newSeconds
                chatWindow.showToast(newSeconds > 0 ? qsTr("慢速模式已开启：每%1秒可发言一次").arg(newSeconds)
                                                    : qsTr("慢速模式已关闭"), 4000)
            }
            onSlowModeRefused: chatWindow.showToast(reason || qsTr("设置失败"), 4000)
        }
        // The group's moderation log opens in a window of its own.
        Text {
            id: moderationLogLink
            objectName: "moderationLogLink"
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("管理记录")
            color: Theme.link
            font.pixelSize: Theme.fontSmall
            font.family: Theme.fontFamily
            Accessible.role: Accessible.Button
            Accessible.name: text
            Accessible.onPressAction: chatWindow.openModerationLog()
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: chatWindow.openModerationLog()
            }
        }
        Rectangle { y: 51; width: parent.width; height: 1; color: Theme.divider }
    }

    ListView {
        id: memberListView
        objectName: "memberListView"
        visible: memberPage.memberType === 0
        y: memberPage.canManage ? 59 : 7
        width: parent.width
        height: parent.height - y
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // The room goes a moment before its window when the window closes.
        model: room ? room.memberList : null
        ScrollBar.vertical: ListScrollBar {}
        delegate: MemberRow {
            objectName: "memberRow"
            nickName: _Role_NickName
            avatar: _Role_Avatar
            roleText: _Role_AdminIdentity === MemberRole.Owner ? qsTr("群主") : _Role_AdminIdentity === MemberRole.Admin ? qsTr("管理员") : ""
            nameWidth: 152
            Image {
                objectName: "roleBadge"
                visible: _Role_AdminIdentity === MemberRole.Admin || _Role_AdminIdentity === MemberRole.Owner
                x: 36 + 38 + 10 + Math.min(152, parent.nameImplicitWidth) + 6
                anchors.verticalCenter: parent.verticalCenter
                width: _Role_AdminIdentity === MemberRole.Owner ? 24 : 33
                height: 14
                sourceSize: Qt.size(width, 14)
                source: _Role_AdminIdentity === MemberRole.Owner ? "qrc:/images/group_leader.svg"
                                                  : _Role_AdminIdentity === MemberRole.Admin ? "qrc:/images/group_manager.svg" : ""
            }
            onRightPressed: {
                if (Rights.actsOn(chatWindow.authType, _Role_AdminIdentity))
                    memberPage.openMenu(MenuKind.Member, _Role_Uid, "")
            }
            onLeftClicked: chatWindow.openMemberCard({ "uid": _Role_Uid, "nickName": _Role_NickName,
                                                          "avatar": _Role_Avatar,
                                                          "memberRole": _Role_AdminIdentity })
        }
    }

    Item {
        id: blackListPage
        objectName: "blackListPage"
        visible: memberPage.memberType === 1
        y: 52
        width: parent.width
        height: parent.height - y

        Text {
            x: 36
            y: 10
            text: qsTr("黑名单列表")
            color: Theme.textQuiet
            font.pixelSize: Theme.fontBody
            font.family: Theme.fontFamily
        }
        Text {
            x: memberPage.endColumnX
            y: 10
            text: qsTr("失效时间")
            color: Theme.textQuiet
            font.pixelSize: Theme.fontBody
            font.family: Theme.fontFamily
        }
        Rectangle { y: 35; width: parent.width; height: 1; color: Theme.dividerFaint }

        ListView {
            id: blackListView
            objectName: "blackListView"
            y: 43
            width: parent.width
            height: parent.height - y
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: memberPage.blackListModel
            ScrollBar.vertical: ListScrollBar {}
            delegate: MemberRow {
                id: blackRow
                objectName: "blackRow"
                readonly property string endText: memberPage.blackListEndText(_Role_Expire)
                nickName: _Role_NickName
                avatar: _Role_Avatar
                nameWidth: memberPage.endColumnX - 36 - 38 - 10 - 10
                Text {
                    objectName: "blackEnd"
                    x: memberPage.endColumnX
                    anchors.verticalCenter: parent.verticalCenter
                    text: blackRow.endText
                    textFormat: Text.PlainText
                    color: Theme.textQuiet
                    font.pixelSize: Theme.fontBody
                    font.family: Theme.fontFamily
                }
                onRightPressed: memberPage.openMenu(MenuKind.BlackListed, _Role_Uid, blackRow.endText)
            }
        }
    }

    component ListScrollBar: ScrollBar {
        visible: size < 1
        width: 5
        contentItem: Rectangle {
            implicitWidth: 5
            radius: 2.5
            color: Theme.scrollHandle
        }
    }

    component PageTab: Item {
        id: pageTab
        property string label: ""
        property bool current: false
        signal clicked()
        width: tabText.implicitWidth
        height: 52
        Accessible.role: Accessible.PageTab
        Accessible.name: label
        Accessible.onPressAction: pageTab.clicked()
        Text {
            id: tabText
            anchors.verticalCenter: parent.verticalCenter
            text: pageTab.label
            color: pageTab.current ? Theme.textBody : Theme.textQuiet
            font.pixelSize: Theme.fontBody
            font.family: Theme.fontFamily
        }
        Rectangle {
            visible: pageTab.current
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 1
            width: parent.width
            height: 3
            color: Theme.accent
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: pageTab.clicked()
        }
    }

    component MemberRow: Rectangle {
        id: row
        property string nickName: ""
        property string avatar: ""
        // Read out after the name: the badge says it only to the eye.
        property string roleText: ""
        property int nameWidth: 152
        readonly property real nameImplicitWidth: nameText.implicitWidth
        signal rightPressed()
        signal leftClicked()
        width: ListView.view ? ListView.view.width : 0
        height: 52
        color: rowMouse.containsMouse ? Theme.hoverShade : "transparent"
        Accessible.role: Accessible.ListItem
        Accessible.name: roleText ? nickName + " " + roleText : nickName
        Accessible.onPressAction: row.leftClicked()

        // A broken address falls back to the default picture instead of a black disc.
        UserAvatar {
            x: 36
            anchors.verticalCenter: parent.verticalCenter
            width: 38
            height: 38
            source: row.avatar
        }
        Text {
            id: nameText
            objectName: "nickName"
            x: 36 + 38 + 10
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, row.nameWidth)
            text: row.nickName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.textBody
            font.pixelSize: Theme.fontBody
            font.family: Theme.fontFamily
        }
        MouseArea {
            id: rowMouse
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onPressed: if (mouse.button === Qt.RightButton) row.rightPressed()
            onClicked: if (mouse.button === Qt.LeftButton) row.leftClicked()
        }
    }
}
