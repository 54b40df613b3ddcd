import QtQuick 2.12
import QtTest 1.2

TestCase {
    id: testCase
    name: "ImagePreviewDlg"
    when: windowShown

    property var dlg: null
    property QtObject chatToast: QtObject {
        property var shown: []
        function show(message, duration) { shown.push([message, duration]) }
    }

    function openViewer(source, msgId, imgIndex, width, height) {
        var component = Qt.createComponent("qrc:/viewers/ImagePreviewDlg.qml")
        verify(component.status === Component.Ready, component.errorString())
        var properties = { "room": _chat_room, "source": source, "msgId": msgId, "imgIndex": imgIndex,
                           "chatToast": chatToast }
        if (width) {
            properties.width = width
            properties.height = height
        }
        dlg = component.createObject(null, properties)
        dlg.show()
        // Keys go to the focus window.
        dlg.requestActivate()
        tryCompare(dlg, "active", true)
        tryCompare(dlg.picture, "status", Image.Ready)
        return dlg
    }

    function init() {
        _chat_room.reset()
        chatToast.shown = []
    }

    function cleanup() {
        if (dlg)
            dlg.destroy()
        dlg = null
        wait(0)
    }

    function test_screen_reader_names() {
        openViewer(_fixtures.bigImage, "11", 0)
        compare(_accessible.unnamed(dlg), [])
        var names = _accessible.names(dlg)
        for (var name of ["图片", "上一张", "下一张", "最小化", "最大化", "关闭"])
            verify(names.indexOf(name) >= 0, "not announced: " + name + " in " + JSON.stringify(names))
    }

    function test_fit_data() {
        return [
            { tag: "fits: own size", image: _fixtures.smallImage, w: 700, h: 560, fitW: 200, fitH: 100 },
            { tag: "wide: area width", image: _fixtures.bigImage, w: 700, h: 560, fitW: 660, fitH: 330 },
            { tag: "tall window area: height bound", image: _fixtures.bigImage, w: 1000, h: 400, fitW: 646, fitH: 323 },
        ]
    }

    function test_fit(data) {
        openViewer(data.image, "11", 0, data.w, data.h)
        tryCompare(dlg, "resizeW", data.fitW)
        compare(dlg.resizeH, data.fitH)
        compare(dlg.picture.width, data.fitW)
        compare(dlg.picture.height, data.fitH)
        // Centred in the area below the 37 px bar.
        var centre = dlg.picture.mapToItem(null, dlg.picture.width / 2, dlg.picture.height / 2)
        fuzzyCompare(centre.x, dlg.width / 2, 1)
        fuzzyCompare(centre.y, 37 + (dlg.height - 38) / 2, 1)
    }

    function test_wheel_zoom_and_refit() {
        openViewer(_fixtures.bigImage, "11", 0)
        var area = dlg.picture.parent
        for (var i = 0; i < 10; ++i)
            mouseWheel(area, area.width / 2, area.height / 2, 0, -120)
        compare(dlg.scale, 0.05)
        compare(dlg.picture.width, 660 * 0.05)
        mouseWheel(area, area.width / 2, area.height / 2, 0, 120)
        fuzzyCompare(dlg.scale, 0.25, 1e-9)
        // Any size change fits again at scale 1.
        dlg.width = 800
        tryCompare(dlg, "resizeW", 760)
        compare(dlg.scale, 1)
    }

    function test_arrow_keys() {
        openViewer(_fixtures.bigImage, "12", 1)
        _chat_room.queueImgPreInfo({ "msgId": "12", "imgIndex": 0, "img": String(_fixtures.smallImage) })
        keyClick(Qt.Key_Left)
        compare(JSON.stringify(_chat_room.imgPreInfoCalls), JSON.stringify([["12", 1, -1]]))
        compare(dlg.msgId, "12")
        compare(dlg.imgIndex, 0)
        compare(dlg.source, _fixtures.smallImage)
        tryCompare(dlg, "resizeW", 200)

        // The last picture of the chat: the answer is -1 and nothing moves.
        keyClick(Qt.Key_Right)
        compare(JSON.stringify(_chat_room.imgPreInfoCalls[1]), JSON.stringify(["12", 0, 1]))
        compare(dlg.toast.text, "已经没有图片了")
        compare(dlg.toast.visible, true)
        compare(dlg.imgIndex, 0)
        compare(dlg.source, _fixtures.smallImage)
    }

    function test_escape_closes() {
        openViewer(_fixtures.smallImage, "11", 0)
        var destroyed = false
        dlg.Component.destruction.connect(function () { destroyed = true })
        keyClick(Qt.Key_Escape)
        tryVerify(function () { return destroyed })
        dlg = null
    }

    function test_revoke_closes_only_its_picture() {
        openViewer(_fixtures.smallImage, "18446744073709551615", 0)
        var destroyed = false
        dlg.Component.destruction.connect(function () { destroyed = true })
        _chat_room.revokeMsgReceived("7")
        wait(0)
        verify(!destroyed)
        compare(chatToast.shown.length, 0)
        _chat_room.revokeMsgReceived("18446744073709551615")
        tryVerify(function () { return destroyed })
        dlg = null
        compare(chatToast.shown, [["该图片已撤回", 3000]])
    }
}
