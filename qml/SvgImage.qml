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

    ShaderEffect {
        anchors.fill: parent
        visible: svg.isOverLay && svg.status === Image.Ready
        property variant source: svg
        property color svgColor: svg.svgColor
        fragmentShader: "qrc:/shaders/svg_overlay.frag"
    }
}
