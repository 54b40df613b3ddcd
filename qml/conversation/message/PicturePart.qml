import QtQuick 2.12

// A picture part, fitted into the bubble.
AnimatedImage {
    id: picture

    required property var part
    // Longest side a picture is shown at inside a bubble.
    property real limit: 269
    readonly property var fitted: fit(implicitWidth, implicitHeight)
    // An address the window may not load comes empty; one the picture
    // network refuses ends in error: both show the default.
    property bool refused: !part.content

    signal opened(string preview, int imgIndex)

    function fit(w, h) {
        if (w <= limit && h <= limit)
            return { "width": w, "height": h }
        if (w >= h)
            return { "width": limit, "height": h * limit / w }
        return { "width": w * limit / h, "height": limit }
    }

    source: refused ? "qrc:/images/link_default.png" : part.content
    onStatusChanged: if (status === Image.Error) refused = true
    width: fitted.width
    height: fitted.height
    fillMode: Image.PreserveAspectFit
    // Frames are decoded as they are shown rather than all kept: an
    // animation then costs a canvas or two, like a still picture.
    cache: false

    Accessible.role: Accessible.Graphic
    Accessible.name: qsTr("图片")

    MouseArea {
        anchors.fill: parent
        onDoubleClicked: picture.opened(picture.part.preview, picture.part.imgIndex)
    }
}
