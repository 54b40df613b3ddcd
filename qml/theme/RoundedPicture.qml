import QtQuick 2.12

// A picture with rounded corners. The corners are cut by a shader that reads
// the picture's own texture: a mask effect would draw the picture and the
// mask into offscreen layers first, two per item, which a busy room builds
// for every card and avatar it shows. The software renderer has no shaders
// and shows the picture as it is.
Item {
    id: rounded

    property alias source: picture.source
    property alias status: picture.status
    property alias fillMode: picture.fillMode
    property alias sourceSize: picture.sourceSize
    property alias asynchronous: picture.asynchronous
    property alias cache: picture.cache
    property real radius: 0
    // Corners below the middle; the top ones use `radius`.
    property real bottomRadius: radius

    readonly property bool shaded: GraphicsInfo.api !== GraphicsInfo.Software
    // The shader gets the whole picture: cropping to fill (the only other
    // fill used) shows the middle part of the side that is too long.
    readonly property bool cropped: picture.fillMode === Image.PreserveAspectCrop
                                    && picture.implicitWidth > 0 && picture.implicitHeight > 0
                                    && width > 0 && height > 0
    readonly property real pictureAspect: cropped ? picture.implicitWidth / picture.implicitHeight : 1
    readonly property real shownAspect: cropped ? width / height : 1
    readonly property size shownPart: Qt.size(Math.min(1, shownAspect / pictureAspect),
                                              Math.min(1, pictureAspect / shownAspect))

    Image {
        id: picture
        objectName: "picture"
        anchors.fill: parent
        visible: !rounded.shaded
    }

    ShaderEffect {
        anchors.fill: parent
        visible: rounded.shaded && picture.status === Image.Ready
        property variant source: picture
        property size itemSize: Qt.size(width, height)
        property real topRadius: rounded.radius
        property real bottomRadius: rounded.bottomRadius
        property size shownPart: rounded.shownPart
        fragmentShader: "qrc:/theme/shaders/rounded_picture.frag"
    }
}
