import QtQuick 2.12
import QtTest 1.12
import "members"

Item {
    id: root
    width: 450
    height: 680
    property bool isPhoneBlind: true

    WindowStandIn {
        id: chatRoomDialog
        anchors.fill: parent
        panelType: 1
        property var openedCards: []
        property int logsOpened: 0
        function openMemberCard(properties) { openedCards.push(properties) }
        function openModerationLog() { logsOpened += 1 }

        Rectangle {
            id: mainPanel
            anchors.fill: parent
            color: "#E3E5E6"
            MemberManagePanel { id: memberPage; room: _chat_room; chatWindow: chatRoomDialog }
        }
    }

    // The room's MemberModeration as the slow-mode chooser sees it.
    ModerationStandIn { id: moderation }

    TestCase {
        id: testCase
        name: "MemberPanel"
        when: windowShown

        function init() {
            chatRoomDialog.reset()
            chatRoomDialog.panelType = 1
            memberPage.visible = true
            memberPage.memberType = 0
            memberPage.closeMenu()
            _recorder.clear()
            moderation.slowModesAsked = []
        }

        // Filled once: refilling would leave the old rows among the view's
        // children until they are deleted.
        function initTestCase() {
            _chat_room.memberModeration = moderation
            _chat_room.fillMembers([
                { nickName: "群主大人", uid: "o1", avatar: _files.avatar, adminIdentity: 3 },
                { nickName: "管理员小王", uid: "a1", avatar: "", adminIdentity: 2 },
                { nickName: "普通成员<b>阿强</b>", uid: "m1", avatar: _files.avatar, adminIdentity: 1 },
                { nickName: "一个名字非常非常非常非常非常非常长的成员", uid: "m2", avatar: "", adminIdentity: 1 }
            ])
        }

        // Rows read out the member's role, which the badge only shows.
        function test_screen_reader_names() {
            compare(_accessible.unnamed(memberPage), [])
            var names = _accessible.names(memberPage)
            for (var name of ["返回", "群主大人 群主", "管理员小王 管理员", "普通成员<b>阿强</b>"])
                verify(names.indexOf(name) >= 0, "not announced: " + name + " in " + JSON.stringify(names))
        }

        function rows(view, name) {
            var found = []
            var children = view.contentItem.children
            for (var i = 0; i < children.length; ++i) {
                if (children[i].objectName === name)
                    found.push(children[i])
            }
            found.sort(function(a, b) { return a.y - b.y })
            return found
        }

        function memberRows() {
            var view = findChild(memberPage, "memberListView")
            waitForRendering(view)
            return rows(view, "memberRow")
        }

        function test_member_list_by_role_data() {
            return [
                { tag: "member", auth: 1, tabs: false, listY: 7 },
                { tag: "administrator", auth: 2, tabs: true, listY: 59 },
                { tag: "owner", auth: 3, tabs: true, listY: 59 }
            ]
        }
        function test_member_list_by_role(data) {
            chatRoomDialog.authType = data.auth
            compare(findChild(memberPage, "memberTabs").visible, data.tabs)
            compare(findChild(memberPage, "memberListView").y, data.listY)
            var list = memberRows()
            compare(list.length, 4)
            compare(findChild(list[2], "nickName").text, "普通成员<b>阿强</b>")
            verify(findChild(list[3], "nickName").width <= 152)
            compare(findChild(list[0], "roleBadge").source.toString(), "qrc:/images/group_leader.svg")
            compare(findChild(list[1], "roleBadge").source.toString(), "qrc:/images/group_manager.svg")
            verify(!findChild(list[2], "roleBadge").visible)
            grabImage(root).save(_files.artifacts + "/member_list_" + data.auth + ".png")
        }

        function test_member_menu_data() {
            return [
                { tag: "administrator on a member", auth: 2, row: 2, menu: true },
                { tag: "owner on a member", auth: 3, row: 3, menu: true },
                { tag: "administrator on the owner", auth: 2, row: 0, menu: false },
                { tag: "owner on an administrator", auth: 3, row: 1, menu: false },
                { tag: "member on a member", auth: 1, row: 2, menu: false }
            ]
        }
        function test_member_menu(data) {
            chatRoomDialog.authType = data.auth
            var row = memberRows()[data.row]
            mousePress(row, 20, 20, Qt.RightButton)
            mouseRelease(row, 20, 20, Qt.RightButton)
            var menu = memberPage.rightMenuObj
            compare(menu !== null, data.menu)
            if (data.menu) {
                compare(menu.menuType, 0)
                compare(menu.uid, ["o1", "a1", "m1", "m2"][data.row])
                verify(menu.opened)
            }
        }

        // A left click on any member opens the member card, for every reader.
        function test_member_card_data() {
            return [
                { tag: "member opens a member", auth: 1, row: 2, uid: "m1", role: 1 },
                { tag: "administrator opens the owner", auth: 2, row: 0, uid: "o1", role: 3 },
            ]
        }
        function test_member_card(data) {
            chatRoomDialog.authType = data.auth
            chatRoomDialog.openedCards = []
            mouseClick(memberRows()[data.row], 20, 20)
            compare(chatRoomDialog.openedCards.length, 1)
            compare(chatRoomDialog.openedCards[0].uid, data.uid)
            compare(chatRoomDialog.openedCards[0].memberRole, data.role)
            compare(memberPage.rightMenuObj, null)
        }

        function test_moderation_log_link() {
            chatRoomDialog.authType = 2
            chatRoomDialog.logsOpened = 0
            var link = findChild(memberPage, "moderationLogLink")
            verify(link.visible)
            mouseClick(link)
            compare(chatRoomDialog.logsOpened, 1)
            chatRoomDialog.authType = 1
            verify(!findChild(memberPage, "memberTabs").visible)
        }

        // Owner and administrators choose the slow mode beside the tabs; the
        // box shows the mode in force until the platform has taken a choice.
        function test_slow_mode_chooser_by_role_data() {
            return [
                { tag: "member", auth: 1, shown: false },
                { tag: "administrator", auth: 2, shown: true },
                { tag: "owner", auth: 3, shown: true }
            ]
        }
        function test_slow_mode_chooser_by_role(data) {
            chatRoomDialog.authType = data.auth
            var chooser = findChild(memberPage, "slowModeChooser")
            compare(chooser.visible, data.shown)
            if (!data.shown)
                return
            // Beside the tabs and the log link, in the narrowest window too,
            // its text whole.
            root.width = 375
            waitForRendering(memberPage)
            var tab = findChild(memberPage, "blackListTab")
            var tabEnd = tab.mapToItem(memberPage, 0, 0).x + tab.width
            var linkStart = findChild(memberPage, "moderationLogLink").mapToItem(memberPage, 0, 0).x
            var box = chooser.mapToItem(memberPage, 0, 0)
            root.width = 450
            verify(box.x >= tabEnd && box.x + chooser.width <= linkStart,
                   "the chooser overlaps: " + tabEnd + " " + box.x + " " + linkStart)
            chatRoomDialog.slowModeSeconds = 60
            verify(!chooser.contentItem.truncated, chooser.displayText)
        }

        // The chooser's list, open with all five steps laid out.
        function openChooser(chooser) {
            mouseClick(chooser)
            var list = chooser.popup.contentItem
            tryVerify(function() {
                return chooser.popup.opened && list.count === 5 && list.itemAtIndex(4) !== null
                       && list.height >= list.contentHeight
            })
            waitForRendering(list)
            return list
        }

        function chooseSlowMode(chooser, index) {
            mouseClick(openChooser(chooser).itemAtIndex(index))
            tryVerify(function() { return !chooser.popup.visible })
        }

        function test_slow_mode_set_data() {
            return [
                { tag: "administrator turns it on", auth: 2, from: 0, index: 3, asked: 30, code: 0,
                  message: "", shown: 30, toast: "慢速模式已开启：每30秒可发言一次", text: "慢速：30秒" },
                { tag: "owner turns it off", auth: 3, from: 10, index: 0, asked: 0, code: 0,
                  message: "", shown: 0, toast: "慢速模式已关闭", text: "慢速：关闭" },
                { tag: "the platform refuses", auth: 2, from: 3, index: 4, asked: 60, code: 3003,
                  message: "没有权限", shown: 3, toast: "没有权限", text: "慢速：3秒" }
            ]
        }
        function test_slow_mode_set(data) {
            chatRoomDialog.authType = data.auth
            chatRoomDialog.slowModeSeconds = data.from
            var chooser = findChild(memberPage, "slowModeChooser")
            chooseSlowMode(chooser, data.index)
            compare(moderation.slowModesAsked, [data.asked])
            // Until the answer: the mode in force, and no second choice.
            compare(chatRoomDialog.slowModeSeconds, data.from)
            verify(!chooser.enabled)
            if (data.code === 0)
                grabImage(root).save(_files.artifacts + "/slow_mode_asked_" + data.asked + ".png")

            moderation.slowModeFinished(0, data.code, data.message, data.asked)
            tryCompare(chooser, "enabled", true)
            compare(chatRoomDialog.slowModeSeconds, data.shown)
            compare(chooser.displayText, data.text)
            compare(chatRoomDialog.lastToast, data.toast)
        }

        // The mode in force again asks nothing.
        function test_slow_mode_unchanged() {
            chatRoomDialog.authType = 2
            chatRoomDialog.slowModeSeconds = 10
            var chooser = findChild(memberPage, "slowModeChooser")
            compare(chooser.displayText, "慢速：10秒")
            var list = openChooser(chooser)
            grabImage(root).save(_files.artifacts + "/slow_mode_chooser.png")
            mouseClick(list.itemAtIndex(2))
            tryVerify(function() { return !chooser.popup.visible })
            compare(moderation.slowModesAsked, [])
            verify(chooser.enabled)
        }

        function test_black_list() {
            chatRoomDialog.authType = 2
            mouseClick(findChild(memberPage, "blackListTab"))
            compare(_recorder.count("requestBlackList"), 1)
            compare(memberPage.memberType, 1)
            verify(findChild(memberPage, "blackListPage").visible)
            verify(!findChild(memberPage, "memberListView").visible)

            var until = new Date(2031, 4, 6, 7, 8, 9)
            _chat_room.answerBlackList([
                { nickName: "永久拉黑", uid: "b1", avatar: "", expire: 0 },
                { nickName: "限时拉黑", uid: "b2", avatar: _files.avatar, expire: Math.floor(until.getTime() / 1000) }
            ])
            var view = findChild(memberPage, "blackListView")
            waitForRendering(view)
            var list = rows(view, "blackRow")
            compare(list.length, 2)
            compare(findChild(list[0], "blackEnd").text, "永久")
            compare(findChild(list[1], "blackEnd").text, "2031-05-06 07:08:09")
            grabImage(root).save(_files.artifacts + "/black_list.png")

            mousePress(list[1], 20, 20, Qt.RightButton)
            mouseRelease(list[1], 20, 20, Qt.RightButton)
            compare(memberPage.rightMenuObj.menuType, 2)
            compare(memberPage.rightMenuObj.uid, "b2")
            compare(memberPage.rightMenuObj.endTime, "2031-05-06 07:08:09")

            mouseClick(findChild(memberPage, "memberListTab"))
            verify(findChild(memberPage, "memberListView").visible)
            compare(_recorder.count("requestBlackList"), 1)
        }

        function test_hiding_returns_to_member_list() {
            chatRoomDialog.authType = 3
            memberPage.showBlackList()
            memberPage.visible = false
            compare(memberPage.memberType, 0)
        }

        function test_back_arrow_leaves_the_page() {
            mouseClick(findChild(memberPage, "backButton"))
            compare(chatRoomDialog.panelType, 0)
        }
    }
}
