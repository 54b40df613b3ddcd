import QtQuick 2.12
import QtQuick.Window 2.12
import "../theme"

// The frame both viewers share: a frameless window with a draggable title
// bar, minimise / maximise / close buttons, resize grips on every edge and a
// toast of its own. The viewer's content goes into contentArea.
Window {
    id: viewer

    property string barTitle: ""
    readonly property alias contentArea: contentArea
    readonly property alias toast: toast
    readonly property bool maximized: visibility === Window.Maximized

    width: 700
    height: 560
    minimumWidth: 400
    minimumHeight: 260
    maximumWidth: Screen.desktopAvailableWidth
    maximumHeight: Screen.desktopAvailableHeight
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowMinMaxButtonsHint
    color: Theme.titleBar

    // Closing a viewer is destroying it: the chat window creates a new one
    // for every picture or video.
    onClosing: viewer.destroy()

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: Theme.outline
        border.width: 1
    }

    Item {
        id: contentArea
        x: 1
        y: 37
        width: parent.width - 2
        height: parent.height - 38
    }

    // Escape arrives in the middle of a key press's delivery: hidden at once,
    // the window goes after that delivery is over (its release is still
    // addressed to it).
    Shortcut {
        sequences: ["Esc", "Ctrl+W"]
        onActivated: {
            viewer.visible = false
            viewer.destroy(50)
        }
    }

    Rectangle {
        id: titleBar
        x: 1
        y: 1
        width: parent.width - 2
        height: 36
        color: Theme.surface

        MouseArea {
            anchors.fill: parent
            property point pressAt
            onPressed: pressAt = Qt.point(mouse.x, mouse.y)
            onPositionChanged: {
                if (viewer.maximized)
                    return
                viewer.x += mouse.x - pressAt.x
                viewer.y += mouse.y - pressAt.y
            }
            onDoubleClicked: viewer.toggleMaximized()
        }

        Text {
            anchors.centerIn: parent
            text: viewer.barTitle
            color: Theme.textBody
            font.pixelSize: Theme.fontBody
            textFormat: Text.PlainText
        }

        Row {
            anchors.right: parent.right
            TitleButton {
                icon: "qrc:/images/minimize.svg"
                accessibleName: qsTr("最小化")
                onClicked: viewer.showMinimized()
            }
            TitleButton {
                icon: viewer.maximized ? "qrc:/images/reduction.svg" : "qrc:/images/maximize.svg"
                accessibleName: viewer.maximized ? qsTr("还原") : qsTr("最大化")
                onClicked: viewer.toggleMaximized()
            }
            TitleButton {
                icon: hovered ? "qrc:/images/close_hover.svg" : "qrc:/images/close.svg"
                accessibleName: qsTr("关闭")
                onClicked: viewer.destroy()
            }
        }
    }

    function toggleMaximized() {
        if (maximized)
            showNormal()
        else
            showMaximized()
    }

    // Eight grips; dragging one keeps the opposite edge where it was.
    Repeater {
        model: [[-1, -1], [0, -1], [1, -1], [-1, 0], [1, 0], [-1, 1], [0, 1], [1, 1]]
        MouseArea {
            readonly property int hx: modelData[0]
            readonly property int vy: modelData[1]
            property point pressAt
            property rect startGeometry

            x: hx < 0 ? 0 : (hx > 0 ? viewer.width - 8 : 8)
            y: vy < 0 ? 0 : (vy > 0 ? viewer.height - 8 : 8)
            width: hx === 0 ? viewer.width - 16 : 8
            height: vy === 0 ? viewer.height - 16 : 8
            enabled: !viewer.maximized
            cursorShape: hx * vy > 0 ? Qt.SizeFDiagCursor
                       : hx * vy < 0 ? Qt.SizeBDiagCursor
                       : hx !== 0 ? Qt.SizeHorCursor : Qt.SizeVerCursor

            onPressed: {
                pressAt = mapToGlobal(mouse.x, mouse.y)
                startGeometry = Qt.rect(viewer.x, viewer.y, viewer.width, viewer.height)
            }
            onPositionChanged: {
                var at = mapToGlobal(mouse.x, mouse.y)
                viewer.resizeFrom(startGeometry, hx, vy, at.x - pressAt.x, at.y - pressAt.y)
            }
        }
    }

    function resizeFrom(start, hx, vy, dx, dy) {
        if (hx !== 0) {
            var w = Math.min(Math.max(start.width + hx * dx, minimumWidth), maximumWidth)
            if (hx < 0)
                x = start.x + start.width - w
            width = w
        }
        if (vy !== 0) {
            var h = Math.min(Math.max(start.height + vy * dy, minimumHeight), maximumHeight)
            if (vy < 0)
                y = start.y + start.height - h
            height = h
        }
    }

    Rectangle {
        id: toast
        anchors.centerIn: parent
        width: toastText.implicitWidth < 104 ? 144 : toastText.implicitWidth + 40
        height: toastText.implicitHeight + 25
        radius: 8
        color: Theme.accentFill
        opacity: 0
        visible: opacity > 0
        z: 10

        readonly property alias text: toastText.text

        function show(message, duration) {
            toastText.text = message
            fade.stop()
            opacity = 1
            toastTimer.interval = duration
            toastTimer.restart()
        }

        Text {
            id: toastText
            anchors.centerIn: parent
            color: Theme.textOnAccent
            font.pixelSize: Theme.fontBody
            font.bold: true
            textFormat: Text.PlainText
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        MouseArea {
            anchors.fill: parent
            onClicked: {
                toastTimer.stop()
                fade.stop()
                toast.opacity = 0
            }
        }

        Timer {
            id: toastTimer
            onTriggered: fade.start()
        }

        NumberAnimation {
            id: fade
            target: toast
            property: "opacity"
            to: 0
            duration: 500
            easing.type: Easing.OutQuart
        }
    }

    component TitleButton: Rectangle {
        id: button
        property alias icon: image.source
        property string accessibleName
        readonly property alias hovered: area.containsMouse
        signal clicked()

        width: 36
        height: 36
        color: hovered ? Theme.hoverShade : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: accessibleName
        Accessible.onPressAction: clicked()

        Image {
            id: image
            anchors.fill: parent
            sourceSize: Qt.size(36, 36)
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: button.clicked()
        }
    }
}
