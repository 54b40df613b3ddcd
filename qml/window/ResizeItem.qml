import QtQuick 2.12
import QtQuick.Window 2.12

// Grips on the edges and corners of a frameless window. Moving the left or
// top edge moves the window too, so the opposite edge stays where it was.
Item {
    id: frame

    property var target: null
    readonly property int gripSize: 8

    anchors.fill: parent
    z: 2000

    // Geometry for a drag of (dx, dy) starting from `start`, or null when
    // the window would become smaller than its minimum.
    function resized(start, dx, dy, left, top, right, bottom, minW, minH) {
        var g = { x: start.x, y: start.y, width: start.width, height: start.height }
        if (right)
            g.width = start.width + dx
        if (bottom)
            g.height = start.height + dy
        if (left) {
            // Clamp rather than refuse, so a fast drag still reaches the minimum.
            g.width = Math.max(minW, start.width - dx)
            g.x = start.x + start.width - g.width
        }
        if (top) {
            g.height = start.height - dy
            g.y = start.y + dy
        }
        if (g.width < minW || g.height < minH)
            return null
        return g
    }

    component Grip: MouseArea {
        property bool leftEdge: false
        property bool topEdge: false
        property bool rightEdge: false
        property bool bottomEdge: false
        property point pressAt
        property var startGeometry

        width: frame.gripSize
        height: frame.gripSize
        hoverEnabled: true
        Accessible.role: Accessible.Grip
        Accessible.name: qsTr("调整窗口大小")

        onPressed: {
            pressAt = mapToGlobal(mouse.x, mouse.y)
            startGeometry = { x: frame.target.x, y: frame.target.y,
                              width: frame.target.width, height: frame.target.height }
        }
        onPositionChanged: {
            if (!pressed || !frame.target)
                return
            var now = mapToGlobal(mouse.x, mouse.y)
            var g = frame.resized(startGeometry, now.x - pressAt.x, now.y - pressAt.y,
                                  leftEdge, topEdge, rightEdge, bottomEdge,
                                  frame.target.minimumWidth, frame.target.minimumHeight)
            if (!g)
                return
            frame.target.x = g.x
            frame.target.y = g.y
            frame.target.width = g.width
            frame.target.height = g.height
        }
    }

    Grip { x: 0; y: 0; leftEdge: true; topEdge: true; cursorShape: Qt.SizeFDiagCursor }
    Grip { x: parent.width - width; y: 0; rightEdge: true; topEdge: true; cursorShape: Qt.SizeBDiagCursor }
    Grip { x: 0; y: parent.height - height; leftEdge: true; bottomEdge: true; cursorShape: Qt.SizeBDiagCursor }
    Grip { x: parent.width - width; y: parent.height - height; rightEdge: true; bottomEdge: true; cursorShape: Qt.SizeFDiagCursor }
    Grip { x: frame.gripSize; y: 0; width: parent.width - 2 * frame.gripSize; topEdge: true; cursorShape: Qt.SizeVerCursor }
    Grip { x: frame.gripSize; y: parent.height - height; width: parent.width - 2 * frame.gripSize; bottomEdge: true; cursorShape: Qt.SizeVerCursor }
    Grip { x: 0; y: frame.gripSize; height: parent.height - 2 * frame.gripSize; leftEdge: true; cursorShape: Qt.SizeHorCursor }
    Grip { x: parent.width - width; y: frame.gripSize; height: parent.height - 2 * frame.gripSize; rightEdge: true; cursorShape: Qt.SizeHorCursor }
}
