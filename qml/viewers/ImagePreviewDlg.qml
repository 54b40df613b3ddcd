import QtQuick 2.12
import QtQuick.Window 2.12

// The large-picture viewer: fits the picture into the window, zooms with the
// wheel and steps through the pictures of the chat.
ViewerWindow {
    id: imageDlg

    // The chat room that steps through the pictures where no stepper is
    // given, and reports taken-back messages.
    required property QtObject room

    property url source
    property string msgId: ""
    property int imgIndex: 0
    property real scale: 1
    property real resizeW: 0
    property real resizeH: 0
    // The chat window's toast; the viewer outlives nothing of its own to
    // tell the user that its picture was taken back.
    property var chatToast: null
    // Steps through the chat's pictures, paging back history where their
    // rows were let go (the message view's navigator); without one the room
    // answers from the rows it has.
    property var pictureStepper: null

    readonly property alias picture: picture

    title: qsTr("图片查看")
    barTitle: qsTr("图片预览")

    onSourceChanged: picture.refused = false
    onWidthChanged: fit()
    onHeightChanged: fit()
    onVisibleChanged: fit()

    // Reads the window size itself: size-change handlers can run before
    // bindings on the size are brought up to date.
    function fit() {
        scale = 1
        var areaWidth = width - 40
        var areaHeight = height - 77
        var w = picture.sourceSize.width
        var h = picture.sourceSize.height
        if (w <= 0 || h <= 0) {
            resizeW = 0
            resizeH = 0
            return
        }
        if (w <= areaWidth && h <= areaHeight) {
            resizeW = w
            resizeH = h
        } else if (w / h >= areaWidth / areaHeight) {
            resizeW = areaWidth
            resizeH = areaWidth * h / w
        } else {
            resizeH = areaHeight
            resizeW = areaHeight * w / h
        }
    }

    function zoom(angleDeltaY) {
        if (angleDeltaY > 0)
            scale += 0.2
        else if (angleDeltaY < 0 && scale > 0.05)
            scale = Math.max(scale - 0.2, 0.05)
    }

    function getImage(direction) {
        if (pictureStepper)
            pictureStepper.stepPicture(imageDlg, msgId, imgIndex, direction)
        else
            showStep(room.imgPreInfo(msgId, imgIndex, direction))
    }

    function showStep(info) {
        if (!info || String(info["msgId"]) === "-1") {
            imageDlg.toast.show(qsTr("已经没有图片了"), 3000)
            return
        }
        msgId = String(info["msgId"])
        imgIndex = info["imgIndex"]
        source = info["img"]
    }

    Connections {
        target: room
        function onRevokeMsgReceived(_msgId) {
            if (_msgId !== imageDlg.msgId)
                return
            if (imageDlg.chatToast)
                imageDlg.chatToast.show(qsTr("该图片已撤回"), 3000)
            imageDlg.destroy()
        }
    }

    Item {
        parent: imageDlg.contentArea
        anchors.fill: parent
        focus: true

        Keys.onLeftPressed: imageDlg.getImage(-1)
        Keys.onRightPressed: imageDlg.getImage(1)

        Item {
            id: area
            anchors.fill: parent
            clip: true

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                onWheel: imageDlg.zoom(wheel.angleDelta.y)
            }

            AnimatedImage {
                id: picture
                anchors.centerIn: parent
                width: imageDlg.resizeW * imageDlg.scale
                height: imageDlg.resizeH * imageDlg.scale
                // Refused pictures (see MessageBaseComponent) show the default.
                property bool refused: false
                source: refused || imageDlg.source == "" ? "qrc:/images/link_default.png" : imageDlg.source
                onStatusChanged: if (status === Image.Error) refused = true
                asynchronous: true
                cache: false
                fillMode: Image.PreserveAspectFit
                playing: status === Image.Ready
                onSourceSizeChanged: imageDlg.fit()
                Accessible.role: Accessible.Graphic
                Accessible.name: qsTr("图片")
            }
        }

        ViewerArrow {
            anchors.left: parent.left
            anchors.leftMargin: 14
            icon: "qrc:/images/img_left.svg"
            accessibleName: qsTr("上一张")
            onClicked: imageDlg.getImage(-1)
        }

        ViewerArrow {
            anchors.right: parent.right
            anchors.rightMargin: 14
            icon: "qrc:/images/img_right.svg"
            accessibleName: qsTr("下一张")
            onClicked: imageDlg.getImage(1)
        }
    }

    component ViewerArrow: Image {
        property string accessibleName
        property alias icon: arrow.source
        signal clicked()

        id: arrow
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        height: 44
        sourceSize: Qt.size(44, 44)
        Accessible.role: Accessible.Button
        Accessible.name: accessibleName
        Accessible.onPressAction: clicked()

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: arrow.clicked()
        }
    }
}
