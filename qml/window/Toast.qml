import QtQuick 2.12
import "../theme"

// A short notice over the window. Its text may come from the network, so it
// is never interpreted as markup.
Rectangle {
    id: toast

    property string text: qsTr("消息未设置")
    property int duration: 3000
    // 0 keeps the text on one line; otherwise it wraps at this width.
    property real maxWidth: 0
    readonly property real textWidth: maxWidth > 0 ? Math.min(label.implicitWidth, maxWidth)
                                                   : label.implicitWidth

    function show(message, shownFor) {
        if (message !== undefined)
            toast.text = message
        fade.stop()
        toast.opacity = 1
        hideTimer.interval = shownFor !== undefined ? shownFor : toast.duration
        hideTimer.restart()
    }

    function hide() {
        hideTimer.stop()
        fade.stop()
        toast.opacity = 0
    }

    width: textWidth < 104 ? 144 : textWidth + 40
    height: label.height + 25
    radius: 8
    color: Theme.accentFill
    opacity: 0
    visible: opacity > 0
    z: 1000

    Accessible.role: Accessible.AlertMessage
    Accessible.name: toast.text

    Text {
        id: label
        anchors.centerIn: parent
        width: toast.textWidth
        text: toast.text
        textFormat: Text.PlainText
        wrapMode: toast.maxWidth > 0 ? Text.WrapAnywhere : Text.NoWrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.textOnAccent
        font.pixelSize: Theme.fontBody
        font.bold: true
        font.family: Theme.fontFamily

        MouseArea {
            anchors.fill: parent
            onClicked: toast.hide()
        }
    }

    Timer {
        id: hideTimer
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
