import QtQuick 2.12
import QtTest 1.2

// Not a test: writes the picture viewer to <artifacts>/image_viewer.png.
// Run by the build's `screenshots` target.
TestCase {
    name: "ImageViewerScreenshot"
    when: windowShown

    property QtObject chatToast: QtObject {
        function show(message, duration) {}
    }

    function test_image_viewer() {
        var component = Qt.createComponent("qrc:/viewers/ImagePreviewDlg.qml")
        verify(component.status === Component.Ready, component.errorString())
        var dlg = createTemporaryObject(component, null, { "room": _chat_room, "source": _fixtures.bigImage,
                                                           "msgId": "11", "imgIndex": 0, "chatToast": chatToast })
        dlg.show()
        tryCompare(dlg.picture, "status", Image.Ready)
        waitForRendering(dlg.contentItem)
        verify(_fixtures.saveScreenshot(dlg, "image_viewer") !== "")
    }
}
