import QtQuick 2.12
import QtQuick.Window 2.12
import "../theme"

// The pinned notices under the title bar: one at a time on a carousel, or
// all of them when expanded.
Item {
    id: bar

    property var notices: []
    property bool expanded: false
    property int current: 0
    readonly property int count: notices ? notices.length : 0

    signal noticeClicked(int index, var notice)
    signal expandedShown()

    function setNotices(list) {
        expanded = false
        current = 0
        slide.stop()
        carousel.offset = 0
        notices = list ? list.slice(0, 3) : []
    }

    // Index shown after `index` on the carousel.
    function nextIndex(index) {
        return count > 0 ? (index + 1) % count : 0
    }

    visible: count > 0
    height: visible ? (expanded ? count * 36 : 36) + 1 : 0
    clip: true

    Item {
        id: carousel
        width: parent.width
        height: 36
        clip: true
        visible: !bar.expanded

        // How far the slide has gone, in pixels. The rows sit on whole
        // device pixels: a slide then draws one frame per pixel it moves
        // rather than one per display refresh, and each looks the same.
        property real offset: 0
        readonly property real step: -Math.round(offset * Screen.devicePixelRatio) / Screen.devicePixelRatio

        TopNotice {
            id: shown
            y: carousel.step
            width: carousel.width
            index: bar.current
            notice: bar.count > 0 ? bar.notices[bar.current] : ({})
            onClicked: bar.noticeClicked(index, bar.notices[index])
        }
        TopNotice {
            id: incoming
            y: carousel.height + carousel.step
            width: carousel.width
            index: bar.nextIndex(bar.current)
            notice: bar.count > 1 ? bar.notices[index] : ({})
            onClicked: bar.noticeClicked(index, bar.notices[index])
        }

        NumberAnimation {
            id: slide
            target: carousel
            property: "offset"
            from: 0
            to: carousel.height
            duration: 1000
            easing.type: Easing.Linear
            onFinished: {
                bar.current = bar.nextIndex(bar.current)
                carousel.offset = 0
            }
        }

        Timer {
            id: carouselTimer
            objectName: "carouselTimer"
            interval: 6000
            repeat: true
            // Only for a reader at the window: a window in the background
            // stays still instead of drawing a slide every few seconds.
            running: bar.count > 1 && !bar.expanded && bar.Window.active
            onTriggered: slide.start()
        }
    }

    Column {
        id: expandedList
        width: parent.width
        visible: bar.expanded
        Repeater {
            model: bar.expanded ? bar.notices : []
            TopNotice {
                width: expandedList.width
                index: model.index
                notice: modelData
                onClicked: bar.noticeClicked(index, modelData)
            }
        }
    }

    Item {
        id: toggle
        anchors.right: parent.right
        anchors.rightMargin: 14
        width: toggleRow.width
        height: 36
        visible: bar.count > 1
        z: 2
        Accessible.role: Accessible.Button
        Accessible.name: toggleText.text
        Accessible.onPressAction: toggleArea.clicked(null)
        Row {
            id: toggleRow
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Text {
                id: toggleText
                text: bar.expanded ? qsTr("收起") : qsTr("展开")
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontSmall
                font.family: Theme.fontFamily
                color: Theme.textHint
            }
            SvgImage {
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                source: bar.expanded ? "qrc:/images/up_arrow.svg" : "qrc:/images/down_arrow.svg"
            }
        }
        MouseArea {
            id: toggleArea
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                bar.expanded = !bar.expanded
                if (bar.expanded)
                    bar.expandedShown()
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.divider
    }
}
