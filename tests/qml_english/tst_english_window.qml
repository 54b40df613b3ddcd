import QtQuick 2.12
import QtQuick.Window 2.12
import QtTest 1.2
import VelmoTest 1.0

// The chat window with English set: what the title bar, input area, menus,
// member panel, dialogs and tips read, that no text spills out of the box it
// sits in (English runs longer than Chinese), and a screenshot of each.
Item {
    id: root
    property bool isPhoneBlind: true

    Component {
        id: roomComponent
        StandInRoom {}
    }

    TestCase {
        name: "EnglishWindow"
        when: windowShown

        property var windowComponent: Qt.createComponent("qrc:/window/ChatRoom.qml")

        function row(i, extra) {
            var text = "第" + i + "条消息"
            var r = { "NickName": "用户" + i, "Uid": "u" + i, "MsgUniqueId": 1000 + i, "MsgSeq": i,
                      "Content": [{ "type": 0, "content": text, "copyContent": text }], "FirstLineMsg": text }
            for (var k in extra)
                r[k] = extra[k]
            return r
        }

        // A room of 30 rows whose group info arrived: a name, 128 online,
        // two pinned notices; the user an administrator.
        function makeWindow() {
            var room = createTemporaryObject(roomComponent, root)
            room.userInfo.memberRole = 2
            for (var i = 0; i < 30; ++i)
                room.addMessage(row(i, { "Avatar": _test_images.face }))
            compare(windowComponent.status, Component.Ready, windowComponent.errorString())
            var win = createTemporaryObject(windowComponent, null, { "_chat_room": room })
            verify(win)
            room.baseInfoResult(1, { "groupId": "g1", "groupName": "夜跑小队", "online": 128, "icon": "",
                                     "profile": "每晚九点", "hasEmoFunc": true, "hasImgFunc": true, "pointType": "1" },
                                [{ "tag": "置顶", "title": "本周六城市夜跑活动报名中" },
                                 { "tag": "置顶", "title": "新成员请先阅读群规" }])
            room.groupNameChanged("夜跑小队")
            waitForRendering(win.contentItem)
            return win
        }

        function isText(item) {
            return item.hasOwnProperty("paintedWidth") && item.hasOwnProperty("elide") && item.hasOwnProperty("text")
        }

        function isShown(item, top) {
            for (var a = item; a && a !== top; a = a.parent)
                if (!a.visible || a.opacity === 0)
                    return false
            return true
        }

        // Every shown text below `top`, depth first.
        function shownTexts(top) {
            var found = []
            function walk(item) {
                if (!item.visible)
                    return
                if (isText(item) && item.text !== "")
                    found.push(item)
                for (var i = 0; i < item.children.length; ++i)
                    walk(item.children[i])
            }
            walk(top)
            return found
        }

        function plain(text) {
            return String(text).replace(/<[^>]*>/g, "")
        }

        function findText(top, wanted) {
            var texts = shownTexts(top)
            for (var i = 0; i < texts.length; ++i)
                if (plain(texts[i].text) === wanted)
                    return texts[i]
            return null
        }

        // A box the eye sees: a filled or outlined rectangle, or an item
        // that clips. Items that only place others may be narrower than
        // what they centre.
        function isDrawnBox(item) {
            if (item.clip)
                return true
            return item.hasOwnProperty("radius") && item.hasOwnProperty("border")
                   && (item.color.a > 0 || item.border.width > 0)
        }

        // Where `text` spills out of itself or of a box it sits in
        // (horizontally: rows of a list scroll out of sight by design);
        // empty when it fits.
        function spill(text, top) {
            if (text.truncated)
                return "cut short"
            if (text.width > 0 && text.paintedWidth > text.width + 1)
                return "wider than its " + Math.round(text.width) + " px"
            var alignOffset = text.horizontalAlignment === Text.AlignHCenter ? (text.width - text.paintedWidth) / 2
                            : text.horizontalAlignment === Text.AlignRight ? text.width - text.paintedWidth : 0
            var left = text.mapToItem(top, alignOffset, 0).x
            var right = left + text.paintedWidth
            for (var box = text.parent; box; box = box.parent) {
                if (isDrawnBox(box) && !box.hasOwnProperty("contentY")) {
                    var boxLeft = box.mapToItem(top, 0, 0).x
                    if (left < boxLeft - 1 || right > boxLeft + box.width + 1)
                        return "outside a box of " + Math.round(box.width) + " px at " + Math.round(boxLeft)
                                + " (text " + Math.round(left) + " to " + Math.round(right) + ")"
                }
                if (box === top)
                    break
            }
            return ""
        }

        function checkAllFit(top) {
            var texts = shownTexts(top)
            verify(texts.length > 0)
            for (var i = 0; i < texts.length; ++i) {
                if (!isShown(texts[i], top))
                    continue
                var where = spill(texts[i], top)
                verify(where === "", "\"" + plain(texts[i].text) + "\": " + where)
            }
        }

        function shot(item, name) {
            var saved = false
            item.grabToImage(function(result) { saved = result.saveToFile(_artifact_dir + "/" + name + ".png") })
            tryVerify(function() { return saved }, 5000, "screenshot " + name)
        }

        // Drags the scroll bar's handle to the top, as a reader would.
        function scrollToTop(view) {
            var bar = view.scrollBar
            var handleY = bar.position * bar.height + bar.size * bar.height / 2
            // The handle's left part: its right edge lies under the window's resize grip.
            var x = bar.width - 4 - 8 + 2
            mousePress(bar, x, handleY)
            for (var y = handleY; y > 0; y -= 40)
                mouseMove(bar, x, y)
            mouseMove(bar, x, 0)
            mouseRelease(bar, x, 0)
            mouseMove(view, 10, 10)
            tryVerify(function() { return view.scroll.isLocked }, 3000, "the view did not let go of the bottom")
        }

        function rightClickRow(win, index) {
            var view = win.chatArea.listView
            view.positionViewAtIndex(index, ListView.Contain)
            waitForRendering(win.contentItem)
            var bubble = findChild(view.itemAtIndex(index), "bubble")
            verify(bubble)
            mousePress(bubble, 10, 10, Qt.RightButton)
            mouseRelease(bubble, 10, 10, Qt.RightButton)
            var menu = win.chatArea.messageMenu
            tryVerify(function() { return menu.opened }, 3000, "the context menu did not open")
            return menu
        }

        // The window's own texts in each state a user meets, read where they
        // show; every text shown then must fit.
        function test_window_texts_data() {
            return [
                { tag: "title bar", state: "main", texts: ["Members online", "128", "Info", "Expand"],
                  title: "夜跑小队 - Group Chat",
                  names: ["Refresh", "Keep on top", "Minimize", "Close", "Members online 128"] },
                { tag: "input area", state: "main", texts: ["Send", "Press Enter to send, Ctrl+Enter for a new line"],
                  names: ["Emoticons", "Picture", "Message input", "Send"] },
                { tag: "new-message tip counts one", state: "one new", texts: ["1 new message"] },
                { tag: "new-message tip counts three", state: "three new", texts: ["3 new messages"] },
                { tag: "back to the latest", state: "scrolled up", texts: ["Back to the latest"] },
                { tag: "mention tip names its sender", state: "mention", texts: ["小明 replied to you"] },
                { tag: "context menu of another's message", state: "menu", menu: ["Reply", "Recall", "Copy", "Report"] },
                { tag: "context menu of another's avatar", state: "avatar menu", menu: ["Mute"] },
                { tag: "member panel", state: "members", texts: ["Manage Members", "Members", "Muted", "Slow: Off"],
                  names: ["Slow mode"] },
                { tag: "muted list", state: "muted list", texts: ["Muted members", "Ends"] },
                { tag: "muted for good", state: "muted", texts: ["An admin has muted you in this group", "Muted: permanently"] },
                { tag: "muted for a while", state: "muted until", texts: ["Muted: until 2030-06-01 09:30"] },
                { tag: "phone not bound", state: "no phone", texts: ["Bind a phone number", " to take part in the chat"] },
                { tag: "toast", state: "toast", texts: ["Copied"] },
            ]
        }

        function test_window_texts(data) {
            var win = makeWindow()
            var view = win.chatArea
            switch (data.state) {
            case "one new":
            case "three new":
            case "scrolled up":
                scrollToTop(view)
                var count = data.state === "one new" ? 1 : data.state === "three new" ? 3 : 0
                for (var i = 0; i < count; ++i) {
                    win._chat_room.addMessage(row(30 + i))
                    win._chat_room.newMessageReceived(-1, "")
                }
                break
            case "mention":
                scrollToTop(view)
                win._chat_room.addMessage(row(30))
                win._chat_room.newMessageReceived(30, "小明")
                break
            case "menu":
                var menu = rightClickRow(win, 28)
                break
            case "avatar menu":
                // As the row's avatar asks on a right click.
                var delegate = view.listView.itemAtIndex(28)
                delegate.menuRequested(4, delegate, 10, 10)
                menu = view.messageMenu
                tryVerify(function() { return menu.opened }, 3000, "the context menu did not open")
                break
            case "members":
            case "muted list":
                win.panelType = 1
                tryVerify(function() { return win.memberPageObj && win.memberPageObj.visible }, 3000)
                if (data.state === "muted list")
                    mouseClick(findChild(win.memberPageObj, "blackListTab"))
                break
            case "muted":
                win._chat_room.userInfo.shutupTime = -1
                break
            case "muted until":
                win._chat_room.userInfo.shutupTime = Math.floor(new Date(2030, 5, 1, 9, 30).getTime() / 1000)
                break
            case "no phone":
                root.isPhoneBlind = false
                break
            case "toast":
                win.showToast(qsTranslate("RightMenu", "复制成功"), 4000)
                break
            }
            waitForRendering(win.contentItem)

            if (data.title)
                compare(win.title, data.title)
            var texts = data.texts || []
            for (var t = 0; t < texts.length; ++t)
                verify(findText(win.contentItem, texts[t]), "not shown: \"" + texts[t] + "\"")
            var names = data.names || []
            var announced = _accessible.names(win)
            for (var n = 0; n < names.length; ++n)
                verify(announced.indexOf(names[n]) >= 0, "not announced: " + names[n] + " in " + JSON.stringify(announced))
            if (data.menu) {
                var shown = []
                for (var m = 0; m < menu.count; ++m)
                    if (menu.itemAt(m).shown)
                        shown.push(menu.itemAt(m).text)
                compare(shown, data.menu)
            }
            shot(win.contentItem, data.tag.replace(/ /g, "_"))
            checkAllFit(win.contentItem)
            if (menu)
                menu.close()
            root.isPhoneBlind = true
        }

        // The dialogs every moderation action passes through: title, question
        // and buttons, each fitting its box.
        function test_dialog_texts_data() {
            return [
                { tag: "recall", type: 0, title: "Notice", texts: ["Recall this message?", "OK", "Cancel"] },
                { tag: "mute", type: 1, title: "Mute Member",
                  texts: ["How long should this member stay muted?", "Choose a duration", "OK", "Cancel"] },
                { tag: "report", type: 2, title: "Report",
                  texts: ["1. Ads, spam or meaningless content", "2. Violent, subversive or harmful content",
                          "3. Abuse, personal attacks or provocation", "4. Politics, religion or unsuitable topics",
                          "5. Other", "Report", "Cancel"] },
                { tag: "unmute", type: 3, title: "Unmute Member", endTime: "2030-06-01 09:30",
                  texts: ["Unmute this member?", "Mute ends: 2030-06-01 09:30", "OK", "Cancel"] },
                { tag: "remove admin", type: 4, title: "Notice", texts: ["Remove this member's admin role?"] },
                { tag: "make admin", type: 5, title: "Notice", texts: ["Make this member an admin?"] },
                { tag: "logged in elsewhere", type: 7, title: "Notice", texts: ["You have logged in somewhere else"] },
            ]
        }

        function test_dialog_texts(data) {
            var win = makeWindow()
            var properties = { "noticeType": data.type, "uid": "u1", "msgId": "1001", "msgSeq": "1" }
            if (data.endTime)
                properties.endTime = data.endTime
            var dialog = win.createNotice(properties)
            verify(dialog)
            waitForRendering(dialog.contentItem)
            compare(dialog.title, data.title)
            var panel = findChild(dialog.contentItem, "noticePanel")
            verify(panel)
            for (var t = 0; t < data.texts.length; ++t)
                verify(findText(panel, data.texts[t]), "not shown: \"" + data.texts[t] + "\"")
            shot(dialog.contentItem, "dialog_" + data.tag.replace(/ /g, "_"))
            checkAllFit(panel)
            // A choice the dialog asks for before it goes on.
            if (data.type === 1 || data.type === 2) {
                mouseClick(findChild(panel, "confirmButton"))
                var toast = findChild(dialog.contentItem, "dialogToast")
                tryVerify(function() { return toast.visible }, 3000)
                verify(findText(toast, data.type === 1 ? "Please choose how long first"
                                                       : "Please choose a reason for the report"))
                checkAllFit(dialog.contentItem)
            }
            dialog.destroy()
        }

        // The choices of how long a member stays muted, as the list offers them.
        function test_mute_durations() {
            var win = makeWindow()
            var dialog = win.createNotice({ "noticeType": 1, "uid": "u1" })
            waitForRendering(dialog.contentItem)
            var box = findChild(dialog.contentItem, "durationBox")
            verify(box)
            var shown = []
            for (var i = 0; i < box.count; ++i)
                shown.push(box.textAt(i))
            compare(shown, ["10 minutes", "30 minutes", "1 hour", "12 hours", "1 day", "7 days", "30 days",
                            "180 days", "360 days", "Forever"])
            box.currentIndex = 9
            compare(findChild(dialog.contentItem, "durationBox").displayText, "Forever")
            dialog.destroy()
        }
    }
}
