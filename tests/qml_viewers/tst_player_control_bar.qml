import QtQuick 2.12
import QtTest 1.2
import "qrc:/viewers"

// The control bar against a player double that records what it is asked.
Item {
    id: root
    width: 700
    height: 200

    QtObject {
        id: fakePlayer
        property int mediaTimeLength: 0
        property var calls: []
        function seek(ms) { calls.push(["seek", ms]) }
        function pause() { calls.push(["pause"]) }
        function resume() { calls.push(["resume"]) }
        function close() { calls.push(["close"]) }
        function play(url) { calls.push(["play", url]) }
    }

    PlayerControlBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        player: fakePlayer
        stream: "http://127.0.0.1/v.mp4"
    }

    TestCase {
        name: "PlayerControlBar"
        when: windowShown

        function init() {
            // Away from the volume button, whose hover opens the popup.
            mouseMove(root, 1, 1)
            fakePlayer.calls = []
            fakePlayer.mediaTimeLength = 0
            bar.resetProgress()
            bar.muted = false
            bar.volume = 1
        }

        function test_time_texts_data() {
            return [
                { tag: "1 h 2 min 5 s", cur: 65999, len: 3725000, curText: " 00:01:05", lenText: " /01:02:05" },
                { tag: "zero", cur: 0, len: 0, curText: " 00:00:00", lenText: " /00:00:00" },
                { tag: "truncated, not rounded", cur: 999, len: 600999, curText: " 00:00:00", lenText: " /00:10:00" },
                { tag: "over a day of hours", cur: 360000000, len: 360000000, curText: " 100:00:00", lenText: " /100:00:00" },
            ]
        }

        function test_time_texts(data) {
            compare(bar.formatCurTime, "00:00:00")
            bar.showTime(data.cur, data.len)
            compare(bar.formatCurTime, data.curText)
            compare(bar.formatTotalTime, data.lenText)
        }

        function test_progress_follows_only_while_playing() {
            bar.showTime(1000, 4000)
            compare(bar.progress.value, 0)
            bar.playButtonChecked = true
            bar.showTime(1000, 4000)
            compare(bar.progress.value, 0.25)
            bar.resetProgress()
            compare(bar.progress.value, 0)
            compare(bar.formatCurTime, "00:00:00")
            compare(bar.playButtonChecked, false)
        }

        function test_seek_data() {
            return [
                { tag: "end", p: 1, ms: 9995 },
                { tag: "past the end", p: 1.2, ms: 9995 },
                { tag: "middle", p: 0.5, ms: 5000 },
                { tag: "start", p: 0, ms: 0 },
            ]
        }

        function test_seek(data) {
            fakePlayer.mediaTimeLength = 10000
            bar.seekTo(data.p)
            compare(fakePlayer.calls, [["seek", data.ms]])
        }

        // Holding the bar and dragging past its end seeks 5 ms before the end,
        // and the bar takes no new press until 500 ms later.
        function test_drag_to_end() {
            fakePlayer.mediaTimeLength = 60000
            var slider = bar.progress
            mousePress(slider, slider.width / 2, 2)
            tryCompare(bar, "isLongHold", true, 1000)
            mouseMove(slider, slider.width + 40, 2)
            compare(bar.percent, 1)
            mouseRelease(slider, slider.width + 40, 2)
            compare(fakePlayer.calls, [["seek", 59995]])
            compare(bar.isLongHold, false)
            compare(slider.enabled, false)
            tryCompare(slider, "enabled", true, 1500)
        }

        function test_play_button_data() {
            return [
                { tag: "ended: restart", playing: false, progress: 0, calls: [["close"], ["play", "http://127.0.0.1/v.mp4"]] },
                { tag: "playing: pause", playing: true, progress: 0.3, calls: [["pause"]] },
                { tag: "paused midway: resume", playing: false, progress: 0.3, calls: [["resume"]] },
            ]
        }

        function test_play_button(data) {
            bar.playButtonChecked = data.playing
            bar.progress.value = data.progress
            var button = bar.playButton
            compare(button.Accessible.name, data.playing ? "暂停" : "播放")
            mouseClick(button)
            compare(fakePlayer.calls, data.calls)
            compare(bar.playButtonChecked, !data.playing)
        }

        function test_mute_restores_volume() {
            bar.volume = 1.4
            var volumeButton = bar.volumeButton
            compare(volumeButton.Accessible.name, "静音")
            mouseClick(volumeButton)
            compare(bar.muted, true)
            mouseClick(volumeButton)
            compare(bar.muted, false)
            compare(bar.volume, 1.4)
        }

        function test_volume_popup_and_slider() {
            var volumeButton = bar.volumeButton
            var popup = bar.volumePopup
            mouseMove(volumeButton, 5, 5)
            tryCompare(popup, "visible", true)
            // Dragging the slider to the bottom mutes; a drag up unmutes.
            var slider = bar.volumeSlider
            mouseDrag(slider, slider.width / 2, slider.height / 2, 0, slider.height)
            compare(bar.muted, true)
            compare(bar.volumeText.text, "0")
            mouseDrag(slider, slider.width / 2, slider.height - 2, 0, -slider.height)
            compare(bar.muted, false)
            compare(bar.volume, 2)
            compare(bar.volumeText.text, "100")
        }
    }
}
