import QtQuick 2.12

// An icon rendered at its shown width (svg stays sharp when resized), with
// an optional colour overlay so one drawing serves several states.
Image {
    id: svg

    property bool isOverLay: false
    property color svgColor: "transparent"

    sourceSize.width: width
    fillMode: Image.PreserveAspectFit

    Accessible.role: Accessible.Graphic
    // An icon inside a named button says nothing of its own to a screen reader.
    Accessible.ignored: Accessible.name === ""

    // The overlay samples a hidden copy of the icon, never the icon itself:
    // an effect that samples its own ancestor holds that ancestor's window
    // past the window's end, and the item then releases its texture into a
    // window that is gone (a crash when a window closes). As siblings, both
    // let go of the window while it still exists.
    Loader {
        anchors.fill: parent
        active: svg.isOverLay
        sourceComponent: Item {
            Image {
                id: plain
                anchors.fill: parent
                source: svg.source
                sourceSize: svg.sourceSize
                fillMode: svg.fillMode
                visible: false
            }
            ShaderEffect {
                anchors.fill: parent
                visible: plain.status === Image.Ready
                property variant source: plain
                property color svgColor: svg.svgColor
                fragmentShader: "qrc:/theme/shaders/svg_overlay.frag"
            }
        }
    }
}
