import QtQuick 2.12
import QtTest 1.12

// The member card (actions by the viewer's rights, mutes through the room's
// request, the clean-up and its result, closing by key) and the moderation
// log window (pages through the platform's records).
Item {
    id: root
    width: 450
    height: 680
    property bool isPhoneBlind: true

    WindowStandIn {
        id: chatRoomDialog
        anchors.fill: parent
        property var notices: []
        function createNotice(properties) { notices.push(properties) }
    }

    // The room's MemberModeration as the documents see it.
    ModerationStandIn { id: moderation }

    TestCase {
        id: testCase
        name: "MemberCard"
        when: windowShown

        property var cardComponent: Qt.createComponent("members/MemberCard.qml")
        property var logComponent: Qt.createComponent("members/ModerationLogView.qml")

        function init() {
            chatRoomDialog.reset()
            chatRoomDialog.notices = []
            moderation.cleanUps = []
            moderation.logRequests = []
            moderation.olderRequests = []
            moderation.memberList.muteUntil = 0
            moderation.messagesOf = {
                "m1": [{ "msgSeq": "1700000000000003", "msgUniqueId": "u3", "text": "买粉丝加我 vx123", "revoked": false },
                       { "msgSeq": "1700000000000002", "msgUniqueId": "u2", "text": "刷屏刷屏刷屏", "revoked": false },
                       { "msgSeq": "1700000000000001", "msgUniqueId": "u1", "text": "大家好", "revoked": true }]
            }
            _recorder.clear()
        }

        function openCard(viewerRole, props) {
            chatRoomDialog.authType = viewerRole
            compare(cardComponent.status, Component.Ready, cardComponent.errorString())
            var all = { "uid": "m1", "nickName": "刷屏的阿强", "avatar": _files.avatar, "memberRole": 1,
                        "moderation": moderation, "room": _chat_room, "chatWindow": chatRoomDialog }
            for (var key in props)
                all[key] = props[key]
            var card = createTemporaryObject(cardComponent, null, all)
            card.show()
            waitForRendering(card.contentItem)
            return card
        }

        function part(card, name) {
            var item = findChild(card.contentItem, name)
            verify(item, "no " + name)
            return item
        }

        function shown(card, name) {
            var item = part(card, name)
            return item.visible && (item.parent === null || item.parent.visible)
        }

        // The same decision as the context menus: administrators and the
        // owner act on plain members; anyone reports someone else.
        function test_actions_by_rights_data() {
            return [
                { tag: "member sees a member", viewer: 1, member: 1, self: false, moderate: false, report: true },
                { tag: "member sees himself", viewer: 1, member: 1, self: true, moderate: false, report: false },
                { tag: "member sees the owner", viewer: 1, member: 3, self: false, moderate: false, report: true },
                { tag: "administrator sees a member", viewer: 2, member: 1, self: false, moderate: true, report: true },
                { tag: "administrator sees an administrator", viewer: 2, member: 2, self: false, moderate: false,
                  report: true },
                { tag: "administrator sees the owner", viewer: 2, member: 3, self: false, moderate: false,
                  report: true },
                { tag: "owner sees a member", viewer: 3, member: 1, self: false, moderate: true, report: true },
                { tag: "owner sees an administrator", viewer: 3, member: 2, self: false, moderate: false,
                  report: true },
            ]
        }

        function test_actions_by_rights(data) {
            var card = openCard(data.viewer, { "memberRole": data.member, "isSelf": data.self })
            for (var name of ["mute600", "mute3600", "mute86400", "muteForGood", "cleanUp600", "cleanUp3600",
                              "cleanUp86400"])
                compare(shown(card, name), data.moderate, name)
            compare(shown(card, "liftMute"), false)
            compare(shown(card, "reportMember"), data.report)
            compare(part(card, "cardBadge").visible, data.member >= 2)
            compare(_accessible.unnamed(card), [])
        }

        function test_facts_and_messages() {
            var card = openCard(2, {})
            verify(part(card, "cardJoinTime").text.indexOf("入群时间：2025-") === 0, part(card, "cardJoinTime").text)
            compare(part(card, "cardMuteState").text, "禁言状态：未禁言")
            compare(part(card, "cardMessages").count, 3)
            grabImage(card.contentItem).save(_files.artifacts + "/member_card.png")
            var muted = openCard(3, { "uid": "muted1" })
            compare(part(muted, "cardMuteState").text, "禁言状态：永久禁言")
            verify(shown(muted, "liftMute"))
            compare(part(muted, "cardMessages").count, 0)
        }

        // Those in the rows first, then older ones from the archive, a page
        // at a time below the oldest known, until a page comes back empty.
        function test_older_messages_from_the_archive() {
            var card = openCard(1, {})
            var list = part(card, "cardMessages")
            mouseClick(part(card, "olderMessages"))
            compare(moderation.olderRequests, [{ "uid": "m1", "before": "1700000000000001" }])
            moderation.olderMessages("someone else", [{ "msgSeq": "9", "text": "别人的", "revoked": false }], true)
            compare(list.count, 3)
            moderation.olderMessages("m1", [{ "msgSeq": "1699999999999999", "text": "更早的一条", "revoked": false },
                                            { "msgSeq": "1699999999999998", "text": "再早一条", "revoked": false }], true)
            compare(list.count, 5)
            mouseClick(part(card, "olderMessages"))
            compare(moderation.olderRequests[1].before, "1699999999999998")
            moderation.olderMessages("m1", [], false)
            compare(list.count, 5)
            verify(!part(card, "olderMessages").visible)
            waitForRendering(card.contentItem)
            grabImage(card.contentItem).save(_files.artifacts + "/member_card_older.png")
        }

        function test_mute_goes_through_the_rooms_request_data() {
            return [
                { tag: "10 minutes", button: "mute600", duration: "600" },
                { tag: "1 hour", button: "mute3600", duration: "3600" },
                { tag: "1 day", button: "mute86400", duration: "86400" },
                { tag: "for good", button: "muteForGood", duration: "4294967295" },
            ]
        }

        function test_mute_goes_through_the_rooms_request(data) {
            var card = openCard(2, {})
            mouseClick(part(card, data.button))
            compare(_recorder.callsOf("requestSetBlack").length, 1)
            compare(_recorder.callsOf("requestSetBlack")[0].args, ["m1", data.duration, 0])
            _chat_room.noticeRequestFinished(0, 0, "")
            compare(part(card, "cardResult").text, "操作成功")
            // The new end shows once the member list has it, for this member only.
            moderation.memberList.muteUntil = -1
            moderation.factsChanged("someone else")
            compare(part(card, "cardMuteState").text, "禁言状态：未禁言")
            moderation.factsChanged("m1")
            compare(part(card, "cardMuteState").text, "禁言状态：永久禁言")
            verify(shown(card, "liftMute"))
        }

        function test_lift_mute_and_report() {
            var card = openCard(2, { "uid": "muted1", "nickName": "被禁言的人" })
            mouseClick(part(card, "liftMute"))
            compare(_recorder.callsOf("requestSetBlack")[0].args, ["muted1", "0", 0])
            var other = openCard(1, {})
            mouseClick(part(other, "reportMember"))
            compare(chatRoomDialog.notices.length, 1)
            compare(chatRoomDialog.notices[0].noticeType, 2)
            compare(chatRoomDialog.notices[0].msgId, "1700000000000003")
        }

        function test_clean_up_result_data() {
            return [
                { tag: "taken back", button: "cleanUp600", seconds: 600, code: 0, message: "", count: 3,
                  shown: "已撤回3条消息" },
                { tag: "nothing left", button: "cleanUp86400", seconds: 86400, code: 0, message: "", count: 0,
                  shown: "已撤回0条消息" },
                { tag: "refused by the rank rule", button: "cleanUp3600", seconds: 3600, code: 3003,
                  message: "不能对管理员或群主执行此操作", count: 0, shown: "不能对管理员或群主执行此操作" },
            ]
        }

        function test_clean_up_result(data) {
            var card = openCard(3, {})
            mouseClick(part(card, data.button))
            compare(moderation.cleanUps.length, 1)
            compare(moderation.cleanUps[0].uid, "m1")
            compare(moderation.cleanUps[0].seconds, data.seconds)
            // One request at a time: the buttons wait for the answer.
            mouseClick(part(card, "cleanUp600"))
            compare(moderation.cleanUps.length, 1)
            moderation.cleanUpFinished(0, data.code, data.message, data.count)
            compare(part(card, "cardResult").text, data.shown)
            verify(part(card, "cardResult").visible)
            if (data.count === 3)
                grabImage(card.contentItem).save(_files.artifacts + "/member_card_cleaned_up.png")
        }

        function test_keys_close_the_card_data() {
            return [ { tag: "Escape", key: Qt.Key_Escape, modifiers: Qt.NoModifier },
                     { tag: "Ctrl+W", key: Qt.Key_W, modifiers: Qt.ControlModifier } ]
        }

        function test_keys_close_the_card(data) {
            var card = openCard(2, {})
            card.requestActivate()
            tryVerify(function() { return card.active })
            keyClick(data.key, data.modifiers)
            tryCompare(card, "visible", false)
        }

        function logEntry(id, action, detail) {
            return { "id": String(id), "action": action, "actor": "100002", "actorNickname": "管理员小王",
                     "target": "100004", "targetNickname": "刷屏的阿强", "detail": detail,
                     "at": 1765000000 + id * 60 }
        }

        function test_log_pages() {
            compare(logComponent.status, Component.Ready, logComponent.errorString())
            var view = createTemporaryObject(logComponent, null, { "moderation": moderation, "chatWindow": chatRoomDialog })
            view.show()
            compare(moderation.logRequests, [""])
            moderation.logPage([logEntry(5, "cleanup", { "within": 600, "count": 12 }),
                                logEntry(4, "mute", { "until": -1 }),
                                logEntry(3, "takeback", { "msgSeq": "1" }),
                                logEntry(2, "unmute", {}),
                                logEntry(1, "slowmode", { "seconds": 10 })], true)
            var list = findChild(view.contentItem, "logEntries")
            compare(list.count, 5)
            waitForRendering(view.contentItem)
            var names = _accessible.names(view)
            for (var name of ["管理员小王 撤回了 刷屏的阿强 最近10分钟的消息，共12条", "管理员小王 永久禁言了 刷屏的阿强",
                              "管理员小王 撤回了 刷屏的阿强 的一条消息", "管理员小王 将慢速模式设为10秒"])
                verify(names.some(function(n) { return n.indexOf(name) >= 0 }), name + " in " + JSON.stringify(names))
            compare(_accessible.unnamed(view), [])
            grabImage(view.contentItem).save(_files.artifacts + "/moderation_log.png")
            var more = findChild(view.contentItem, "loadMore")
            verify(more.visible)
            mouseClick(more)
            compare(moderation.logRequests, ["", "1"])
            moderation.logPage([logEntry(0, "role", { "role": 2 })], false)
            compare(list.count, 6)
            verify(!more.visible)
        }

        function test_log_refused() {
            var view = createTemporaryObject(logComponent, null, { "moderation": moderation, "chatWindow": chatRoomDialog })
            view.show()
            moderation.logFailed(0, 3003, "没有权限执行此操作")
            waitForRendering(view.contentItem)
            verify(_accessible.names(view).length > 0)
            compare(findChild(view.contentItem, "logEntries").count, 0)
            verify(view.failure === "没有权限执行此操作")
        }
    }
}
