import QtQuick 2.12
import "../theme"

// A list with its own thin scroll bar, drawn to the window's style rather
// than the platform's.
ListView {
    id: list

    property color scrollBarColor: Theme.listScrollHandle
    property real scrollBarRadius: 5
    property real scrollBarWidth: 10
    // 0: the handle's length follows the visible part of the content.
    property real scrollBarHeight: 0
    property real scrollBarOpacity: 1
    property color scrollBarBackground: Theme.scrollTrack
    property bool scrollBarHide: false
    property real scrollBarRightMargin: 3

    readonly property real scrollRange: Math.max(0, contentHeight - height)

    focus: true
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    Accessible.role: Accessible.List

    Rectangle {
        id: track
        anchors.right: parent.right
        anchors.rightMargin: list.scrollBarRightMargin
        width: list.scrollBarWidth
        height: list.height
        color: list.scrollBarBackground
        visible: list.count > 0 && !list.scrollBarHide && list.contentHeight > list.height
        z: 10

        Rectangle {
            id: handle
            width: parent.width
            radius: list.scrollBarRadius
            color: list.scrollBarColor
            opacity: list.scrollBarOpacity
            height: list.scrollBarHeight > 0 ? list.scrollBarHeight
                                             : list.visibleArea.heightRatio * track.height
            y: list.scrollBarHeight > 0
               ? (list.scrollRange > 0 ? (list.contentY - list.originY) / list.scrollRange * (track.height - height) : 0)
               : list.visibleArea.yPosition * track.height

            MouseArea {
                property real pressY
                property real startY
                anchors.fill: parent
                Accessible.role: Accessible.ScrollBar
                Accessible.name: qsTr("滚动条")
                onPressed: { pressY = mapToItem(track, 0, mouse.y).y; startY = handle.y }
                onPositionChanged: {
                    var free = track.height - handle.height
                    if (!pressed || free <= 0)
                        return
                    var hy = Math.max(0, Math.min(free, startY + mapToItem(track, 0, mouse.y).y - pressY))
                    list.contentY = list.originY + hy / free * list.scrollRange
                }
            }
        }
    }
}
