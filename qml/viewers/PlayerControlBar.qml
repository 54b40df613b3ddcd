import QtQuick 2.12
import QtQuick.Controls 2.12
import "../theme"

// Progress bar, play button, times and volume of the video window.
Item {
    id: controlBar

    property var player: null
    property string stream: ""
    property string formatCurTime: "00:00:00"
    property string formatTotalTime: "/00:00:00"
    property int videoTotalTime: 0
    property bool isLongHold: false
    property real percent: 0
    property bool playButtonChecked: false
    property real volume: 1
    property bool muted: false
    // The volume a mute keeps for the next unmute.
    property real keptVolume: 1
    readonly property alias progress: progress
    readonly property alias playButton: playButton
    readonly property alias volumeButton: volumeButton
    readonly property alias volumePopup: volumePopup
    readonly property alias volumeSlider: volumeSlider
    readonly property alias volumeText: volumeText

    height: 63

    // Whole seconds as hh:mm:ss.
    function formatTime(ms) {
        var total = Math.floor(Math.max(0, ms) / 1000)
        var parts = [Math.floor(total / 3600), Math.floor(total / 60) % 60, total % 60]
        return parts.map(function (n) { return n < 10 ? "0" + n : String(n) }).join(":")
    }

    function showTime(current, length) {
        formatCurTime = " " + formatTime(current)
        formatTotalTime = " /" + formatTime(length)
        videoTotalTime = Math.floor(Math.max(0, length) / 1000)
        if (!isLongHold && playButtonChecked)
            progress.value = length > 0 ? current / length : 0
    }

    function resetProgress() {
        formatCurTime = "00:00:00"
        progress.value = 0
        playButtonChecked = false
    }

    // The last 5 ms stay unplayed so that a seek to the end still shows a
    // picture instead of ending at once.
    function seekTo(p) {
        var length = player.mediaTimeLength
        var time = p >= 1 ? length - 5 : length * p
        player.seek(time)
    }

    function togglePlay() {
        if (!playButtonChecked && progress.value === 0) {
            player.close()
            player.play(stream)
        } else if (playButtonChecked) {
            player.pause()
        } else {
            player.resume()
        }
        playButtonChecked = !playButtonChecked
    }

    function toggleMute() {
        if (muted) {
            volume = keptVolume
            muted = false
        } else {
            keptVolume = volume
            muted = true
        }
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Theme.videoShade }
        }
    }

    Slider {
        id: progress
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.top
        height: 4
        padding: 0
        from: 0
        to: 1
        Accessible.name: qsTr("播放进度")

        onPressedChanged: {
            if (pressed) {
                holdTimer.start()
                return
            }
            enabled = false
            controlBar.seekTo(controlBar.percent)
            holdTimer.stop()
            controlBar.isLongHold = false
            enableTimer.start()
        }
        onValueChanged: {
            if (controlBar.isLongHold)
                controlBar.percent = value
        }

        background: Rectangle {
            width: progress.availableWidth
            height: 4
            color: Theme.progressTrack
            Rectangle {
                width: progress.visualPosition * parent.width
                height: parent.height
                color: Theme.progress
            }
        }
        handle: Image {
            x: progress.visualPosition * (progress.availableWidth - width)
            y: (progress.availableHeight - height) / 2
            width: 16
            height: 16
            source: "qrc:/images/progressBarHandle.png"
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            hoverEnabled: true
            onPositionChanged: controlBar.percent = Math.min(Math.max(mouse.x / width, 0), 1)
        }

        Timer {
            id: holdTimer
            interval: 200
            onTriggered: controlBar.isLongHold = true
        }
        Timer {
            id: enableTimer
            interval: 500
            onTriggered: progress.enabled = true
        }
    }

    BarButton {
        id: playButton
        anchors.left: parent.left
        anchors.leftMargin: 15
        icon: controlBar.playButtonChecked ? "qrc:/images/videoPause.svg" : "qrc:/images/videoPlay.svg"
        accessibleName: controlBar.playButtonChecked ? qsTr("暂停") : qsTr("播放")
        onClicked: controlBar.togglePlay()
    }

    Row {
        anchors.left: playButton.right
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        Text {
            text: controlBar.formatCurTime
            color: Theme.textOnDark
            font.pixelSize: Theme.fontSmall
            textFormat: Text.PlainText
        }
        Text {
            text: controlBar.formatTotalTime
            color: Theme.textOnDark
            font.pixelSize: Theme.fontSmall
            textFormat: Text.PlainText
        }
    }

    BarButton {
        id: volumeButton
        anchors.right: parent.right
        anchors.rightMargin: 16
        icon: controlBar.muted ? "qrc:/images/videoMute.svg" : "qrc:/images/videoNotMute.svg"
        accessibleName: controlBar.muted ? qsTr("取消静音") : qsTr("静音")
        onClicked: controlBar.toggleMute()
    }

    Rectangle {
        id: volumePopup
        anchors.horizontalCenter: volumeButton.horizontalCenter
        anchors.bottom: volumeButton.top
        width: 40
        height: 144
        radius: 4
        color: Theme.playerBar
        visible: volumeButton.hovered || popupHover.hovered

        HoverHandler {
            id: popupHover
        }

        Text {
            id: volumeText
            anchors.horizontalCenter: parent.horizontalCenter
            y: 12
            text: controlBar.muted ? "0" : String(Math.floor(controlBar.volume / 2 * 100))
            color: Theme.textOnDark
            font.pixelSize: Theme.fontSmall
            textFormat: Text.PlainText
        }

        Slider {
            id: volumeSlider
            anchors.horizontalCenter: parent.horizontalCenter
            y: 38
            width: 20
            height: 92
            padding: 0
            orientation: Qt.Vertical
            from: 0
            to: 2
            Accessible.name: qsTr("音量")

            // A plain binding would be broken by the first drag.
            Binding on value {
                value: controlBar.muted ? 0 : controlBar.volume
                when: !volumeSlider.pressed
            }

            onMoved: {
                if (value === 0) {
                    controlBar.muted = true
                } else {
                    controlBar.volume = value
                    controlBar.muted = false
                }
            }

            background: Rectangle {
                x: (volumeSlider.width - width) / 2
                width: 4
                height: volumeSlider.availableHeight
                radius: 2
                color: Theme.volumeTrack
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: (1 - volumeSlider.visualPosition) * parent.height
                    radius: 2
                    color: Theme.progress
                }
            }
            handle: Image {
                x: (volumeSlider.width - width) / 2
                y: volumeSlider.visualPosition * (volumeSlider.availableHeight - height)
                width: 16
                height: 20
                source: "qrc:/images/volumeControl.png"
            }
        }
    }

    component BarButton: Item {
        id: button
        property alias icon: image.source
        property string accessibleName
        readonly property alias hovered: area.containsMouse
        signal clicked()

        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 20
        Accessible.role: Accessible.Button
        Accessible.name: accessibleName
        Accessible.onPressAction: clicked()

        Image {
            id: image
            anchors.fill: parent
            sourceSize: Qt.size(20, 20)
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
