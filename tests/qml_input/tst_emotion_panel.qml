import QtQuick 2.12
import QtTest 1.12
import "composer"

Item {
    id: root
    width: 450
    height: 680
    property bool isPhoneBlind: true

    WindowStandIn {
        id: chatRoomDialog
        anchors.fill: parent

        MessageSendArea {
            id: sendArea
            room: _chat_room
            chatWindow: chatRoomDialog
            app: _app
            phoneBound: root.isPhoneBlind
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 156
        }
    }

    TestCase {
        id: testCase
        name: "EmotionPanel"
        when: windowShown

        property var parser: _chat_room.faceImageParser
        property var input: sendArea.messageInput

        function init() {
            chatRoomDialog.reset()
            _recorder.clear()
            parser.reset()
            parser.tabCount = 3
            parser.loadResource = true
            input.textEdit.clear()
        }

        function cleanup() {
            if (sendArea.emotionPanelObj)
                sendArea.emotionPanelObj.close()
        }

        function openPanel() {
            mouseClick(findChild(sendArea, "emotionButton"))
            var panel = sendArea.emotionPanelObj
            verify(panel, "panel created")
            tryVerify(function() { return panel.opened })
            return panel
        }

        function panelPart(name) {
            var item = findChild(sendArea.emotionPanelObj.contentItem, name)
            verify(item, "no " + name)
            return item
        }

        function cells(view, name) {
            var found = []
            var children = view.contentItem.children
            for (var i = 0; i < children.length; ++i) {
                if (children[i].objectName === name)
                    found.push(children[i])
            }
            found.sort(function(a, b) { return a.y - b.y || a.x - b.x })
            return found
        }

        function test_screen_reader_names() {
            var panel = openPanel()
            compare(_accessible.unnamed(panel.contentItem), [])
            var names = _accessible.names(panel.contentItem)
            for (var name of ["0脸0", "0脸11", "pkg0", "pkg2"])
                verify(names.indexOf(name) >= 0, "not announced: " + name + " in " + JSON.stringify(names))
        }

        function test_catalogue_not_consistent_opens_nothing() {
            parser.loadResource = false
            mouseClick(findChild(sendArea, "emotionButton"))
            verify(!sendArea.emotionPanelObj || !sendArea.emotionPanelObj.visible)
            compare(_recorder.count("parserConfig"), 0)
        }

        function test_opening_reads_the_catalogue_once() {
            var panel = openPanel()
            compare(_recorder.count("parserConfig"), 1)
            compare(panelPart("tabList").count, 3)
            compare(panelPart("faceGrid").count, 12)
            grabImage(root).save(_files.artifacts + "/emotion_panel.png")
            panel.close()
            tryVerify(function() { return !panel.visible })
            openPanel()
            compare(_recorder.count("parserConfig"), 1)
            verify(sendArea.emotionPanelObj === panel, "created once")
        }

        function test_clicking_an_emoticon_inserts_it() {
            openPanel()
            var grid = panelPart("faceGrid")
            waitForRendering(grid)
            var faces = cells(grid, "faceCell")
            verify(faces.length > 5)
            mouseClick(faces[5])
            input.textEdit.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(_chat_room.sentImages, [_files.face.replace("%1", "5") + " 46x46"])
        }

        function test_tab_click_loads_its_package() {
            openPanel()
            var tabs = panelPart("tabList")
            waitForRendering(tabs)
            var items = cells(tabs, "emotionTab")
            items.sort(function(a, b) { return a.x - b.x })
            mouseClick(items[2])
            compare(tabs.currentIndex, 2)
            var loads = _recorder.callsOf("parserConfigName")
            compare(loads[loads.length - 1].args, ["pkg2"])
        }

        function test_tab_paging_data() {
            return [
                { tag: "8 tabs", count: 8, pages: [{ left: false, right: false }] },
                { tag: "9 tabs", count: 9, pages: [{ left: false, right: true }, { left: true, right: false }] },
                { tag: "16 tabs", count: 16, pages: [{ left: false, right: true }, { left: true, right: false }] },
                { tag: "17 tabs", count: 17, pages: [{ left: false, right: true }, { left: true, right: true },
                                                    { left: true, right: false }] }
            ]
        }
        function test_tab_paging(data) {
            parser.tabCount = data.count
            var panel = openPanel()
            var tabs = panelPart("tabList")
            for (var page = 0; page < data.pages.length; ++page) {
                compare(panel.tabPage, page)
                compare(panelPart("tabsLeft").visible, data.pages[page].left, "left on page " + page)
                compare(panelPart("tabsRight").visible, data.pages[page].right, "right on page " + page)
                compare(tabs.contentX, page * 8 * 38)
                if (data.pages[page].right)
                    mouseClick(panelPart("tabsRight"))
            }
            if (data.count === 17)
                grabImage(root).save(_files.artifacts + "/emotion_panel_paged.png")
            if (panel.tabPage > 0) {
                mouseClick(panelPart("tabsLeft"))
                compare(panel.tabPage, data.pages.length - 2)
            }
        }

        function test_ctrl_enter_reaches_the_editor() {
            openPanel()
            input.textEdit.forceActiveFocus()
            input.textEdit.insert(0, "ab")
            input.textEdit.cursorPosition = 1
            sendArea.ctrlEnter()
            input.sendMessage(0)
            compare(_chat_room.sentBlocks, ["a", "b"])
        }
    }
}
