import QtQuick 2.12
import QtTest 1.12

Item {
    id: root
    width: 450
    height: 680
    property bool isPhoneBlind: true

    WindowStandIn { id: chatRoomDialog; anchors.fill: parent }

    TestCase {
        id: testCase
        name: "NoticeDialog"
        when: windowShown

        property QtObject dlg: null

        function init() {
            chatRoomDialog.reset()
            _recorder.clear()
        }

        function cleanup() {
            if (dlg)
                dlg.destroy()
            tryVerify(function() { return testCase.dlg === null })
        }

        function openDialog(props) {
            var component = Qt.createComponent("dialogs/NoticeDialog.qml")
            verify(component.status === Component.Ready, component.errorString())
            props.room = _chat_room
            props.chatWindow = chatRoomDialog
            props.viewReporter = _view_reporter
            dlg = component.createObject(null, props)
            dlg.show()
            waitForRendering(dlg.contentItem)
            return dlg
        }

        function part(name) {
            var item = findChild(dlg.contentItem, name)
            verify(item, "no " + name)
            return item
        }

        function confirm() { mouseClick(part("confirmButton")) }

        function argsOf(name) {
            var calls = _recorder.callsOf(name)
            compare(calls.length, 1, name + " calls")
            return calls[0].args
        }

        function screenshot(name) {
            grabImage(dlg.contentItem).save(_files.artifacts + "/notice_" + name + ".png")
        }

        function dialogToast() { return part("dialogToast") }

        function test_black_list_needs_a_duration() {
            openDialog({ noticeType: 1, uid: "u9" })
            screenshot("add_black")
            confirm()
            verify(dialogToast().visible)
            compare(dialogToast().text, "请先选择时长")
            compare(_recorder.count("requestSetBlack"), 0)
            compare(_recorder.count("reportRightMenu"), 0)
            verify(dlg !== null)
        }

        function test_black_list_duration_data() {
            return [
                { tag: "10分钟", index: 0, duration: "600" },
                { tag: "12小时", index: 3, duration: "43200" },
                { tag: "360天", index: 8, duration: "31104000" },
                { tag: "永久", index: 9, duration: "4294967295" }
            ]
        }
        function test_black_list_duration(data) {
            openDialog({ noticeType: 1, uid: "u9" })
            var box = part("durationBox")
            box.currentIndex = data.index
            compare(box.displayText, data.tag)
            confirm()
            compare(argsOf("requestSetBlack"), ["u9", data.duration, 0])
            compare(argsOf("reportRightMenu"), ["g1", "测试群", 5, "u9"])
        }

        // An owner's change of a member's standing, as the platform service
        // reads it: 1 makes an administrator, 2 takes it back.
        function test_admin_change_data() {
            return [
                { tag: "make administrator", noticeType: 5, type: 1, report: 7 },
                { tag: "take administrator back", noticeType: 4, type: 2, report: 8 }
            ]
        }
        function test_admin_change(data) {
            openDialog({ noticeType: data.noticeType, uid: "u7" })
            confirm()
            compare(argsOf("requestSetAdmin"), ["u7", data.type])
            compare(argsOf("reportRightMenu"), ["g1", "测试群", data.report, "u7"])
        }

        function test_duration_chosen_from_the_list() {
            openDialog({ noticeType: 1, uid: "u9" })
            var box = part("durationBox")
            mouseClick(box)
            tryVerify(function() { return box.popup.opened })
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            tryCompare(box, "currentIndex", 1)
            confirm()
            compare(argsOf("requestSetBlack"), ["u9", "1800", 0])
        }

        function test_report_needs_a_reason() {
            openDialog({ noticeType: 2, uid: "u3", msgId: "seq-77" })
            screenshot("report")
            confirm()
            compare(dialogToast().text, "请选择举报内容")
            verify(dialogToast().visible)
            compare(_recorder.count("requestReport"), 0)
        }

        function test_report_sends_the_chosen_reason() {
            openDialog({ noticeType: 2, uid: "u3", msgId: "seq-77" })
            mouseClick(part("reason2"))
            mouseClick(part("reason4"))
            verify(!part("reason2").checked)
            confirm()
            compare(argsOf("requestReport"), ["seq-77", 4])
            compare(argsOf("reportRightMenu"), ["g1", "测试群", 4, "u3"])
        }

        function test_recall_data() {
            return [
                { tag: "administrator asks the platform", authType: 2, call: "requestRecall",
                  args: ["12", "u5", "m5"], waits: true },
                { tag: "owner asks the platform", authType: 3, call: "requestRecall",
                  args: ["12", "u5", "m5"], waits: true },
                { tag: "member takes back own message", authType: 1, call: "revokeMsg",
                  args: ["m5"], waits: false }
            ]
        }
        function test_recall(data) {
            chatRoomDialog.authType = data.authType
            openDialog({ noticeType: 0, uid: "u5", msgId: "m5", msgSeq: "12" })
            screenshot("recall")
            confirm()
            compare(argsOf(data.call), data.args)
            compare(argsOf("reportRightMenu"), ["g1", "测试群", 3, "u5"])
            if (data.waits) {
                wait(50)
                verify(dlg !== null, "the dialog waits for the result")
                _chat_room.noticeRequestFinished(0, 0, "")
                compare(chatRoomDialog.lastToast, "撤回成功")
            }
            tryVerify(function() { return testCase.dlg === null })
        }

        function test_failed_request_keeps_the_dialog() {
            openDialog({ noticeType: 3, uid: "u8", endTime: "2031-05-06 07:08:09" })
            compare(part("endTimeText").text, "黑名单失效时间：2031-05-06 07:08:09")
            screenshot("remove_black")
            confirm()
            compare(argsOf("requestSetBlack"), ["u8", "0", 0])
            compare(argsOf("reportRightMenu"), ["g1", "测试群", 6, "u8"])

            _chat_room.noticeRequestFinished(3, 40001, "没有操作权限")
            compare(dialogToast().text, "没有操作权限")
            verify(dialogToast().visible)
            wait(50)
            verify(dlg !== null)
            compare(chatRoomDialog.toastCount, 0)
            screenshot("failed")

            confirm()
            compare(_recorder.count("requestSetBlack"), 2)
            _chat_room.noticeRequestFinished(0, 0, "")
            compare(chatRoomDialog.lastToast, "已移出黑名单")
            compare(chatRoomDialog.lastToastDuration, 4000)
            compare(_recorder.count("requestBlackList"), 1)
            tryVerify(function() { return testCase.dlg === null })
        }

        function test_transport_failure_is_not_success() {
            openDialog({ noticeType: 3, uid: "u8" })
            confirm()
            _chat_room.noticeRequestFinished(1, 0, "Connection refused")
            compare(dialogToast().text, "Connection refused")
            compare(chatRoomDialog.toastCount, 0)
            verify(dlg !== null)
        }

        function test_success_data() {
            return [
                { tag: "add to black list, page open", type: 1, panel: 1, toast: "已加入黑名单",
                  blackList: 0, members: 1 },
                { tag: "add to black list, chat page", type: 1, panel: 0, toast: "已加入黑名单",
                  blackList: 0, members: 0 },
                { tag: "report", type: 2, panel: 1, toast: "举报成功", blackList: 0, members: 0 },
                { tag: "remove from black list", type: 3, panel: 1, toast: "已移出黑名单",
                  blackList: 1, members: 0 },
                { tag: "remove administrator", type: 4, panel: 1, toast: "撤销成功", blackList: 0, members: 1 },
                { tag: "make administrator", type: 5, panel: 1, toast: "设置成功", blackList: 0, members: 1 }
            ]
        }
        function test_success(data) {
            chatRoomDialog.panelType = data.panel
            openDialog({ noticeType: data.type, uid: "u1", msgId: "s1" })
            if (data.type === 1)
                part("durationBox").currentIndex = 0
            if (data.type === 2)
                mouseClick(part("reason1"))
            confirm()
            _chat_room.noticeRequestFinished(0, 0, "")
            compare(chatRoomDialog.lastToast, data.toast)
            compare(_recorder.count("requestBlackList"), data.blackList)
            compare(_recorder.count("requestMemberInfo"), data.members)
            tryVerify(function() { return testCase.dlg === null })
        }

        function test_result_of_someone_else_is_ignored() {
            openDialog({ noticeType: 3, uid: "u8" })
            _chat_room.noticeRequestFinished(0, 0, "")
            compare(chatRoomDialog.toastCount, 0)
            wait(50)
            verify(dlg !== null)
        }

        function test_cancel_sends_nothing() {
            openDialog({ noticeType: 3, uid: "u8" })
            mouseClick(part("cancelButton"))
            tryVerify(function() { return testCase.dlg === null })
            compare(_recorder.calls().length, 0)
        }

        function test_terminal_notice_data() {
            return [
                { tag: "logged out, confirm", type: 6, text: "您已退出登录", button: "confirmButton" },
                { tag: "logged out, close", type: 6, text: "您已退出登录", button: "closeButton" },
                { tag: "elsewhere, confirm", type: 7, text: "您已在其他地方登录", button: "confirmButton" },
                { tag: "elsewhere, close", type: 7, text: "您已在其他地方登录", button: "closeButton" }
            ]
        }
        function test_terminal_notice(data) {
            openDialog({ noticeType: data.type })
            compare(part("noticeText").text, data.text)
            verify(!part("cancelButton").visible)
            compare(part("noticePanel").height, 159)
            screenshot("terminal_" + data.type)
            mouseClick(part(data.button))
            verify(chatRoomDialog.closed)
            tryVerify(function() { return testCase.dlg === null })
        }

        function test_escape_closes() {
            openDialog({ noticeType: 0, uid: "u1", msgId: "m1", msgSeq: "1" })
            dlg.requestActivate()
            tryVerify(function() { return dlg.active })
            keyClick(Qt.Key_Escape)
            tryVerify(function() { return testCase.dlg === null })
            compare(_recorder.calls().length, 0)
        }
    }
}
