import QtQuick 2.12
import QtTest 1.2
import QtMediaDecoder 1.1

Item {
    id: root
    width: 320
    height: 180

    MediaVideo {
        id: video
        anchors.fill: parent
        decoderType: "rpc"
    }

    SignalSpy { id: openSpy; target: video; signalName: "openResult" }
    SignalSpy { id: beginSpy; target: video; signalName: "beginPlay" }
    SignalSpy { id: timeSpy; target: video; signalName: "currentMediaTimeChanged" }
    SignalSpy { id: endSpy; target: video; signalName: "playEnded" }

    TestCase {
        name: "MediaVideo"
        when: windowShown

        property var dlg: null

        function init() {
            openSpy.clear()
            beginSpy.clear()
            timeSpy.clear()
            endSpy.clear()
        }

        function cleanup() {
            video.close()
            if (dlg)
                dlg.destroy()
            dlg = null
            wait(0)
        }

        function test_plays_to_the_end() {
            video.setOptionInt("video-vod", 1)
            video.play(_fixtures.video)
            tryCompare(beginSpy, "count", 1, 10000)
            compare(openSpy.count, 1)
            compare(openSpy.signalArguments[0][0], 0)
            fuzzyCompare(video.mediaTimeLength, 3000, 100)
            var first = video.currentMediaTime
            tryVerify(function () { return video.currentMediaTime > first + 300 }, 5000,
                      "position advances")
            verify(timeSpy.count > 1)
            tryCompare(endSpy, "count", 1, 10000)
            compare(beginSpy.count, 1)
        }

        function test_pause_seek_resume() {
            video.play(_fixtures.video)
            tryCompare(beginSpy, "count", 1, 10000)
            video.pause()
            video.seek(2000)
            tryVerify(function () { return Math.abs(video.currentMediaTime - 2000) < 200 }, 5000)
            var at = video.currentMediaTime
            wait(400)
            compare(video.currentMediaTime, at, "stays while paused")
            video.resume()
            tryVerify(function () { return video.currentMediaTime > at + 100 }, 5000)
        }

        function test_missing_file_reports_open_failure() {
            video.play("file:///nonexistent/clip.webm")
            tryCompare(openSpy, "count", 1, 10000)
            verify(openSpy.signalArguments[0][0] !== 0)
            compare(beginSpy.count, 0)
        }

        // The window: time texts fill in, the busy indicator goes, and the
        // control bar appears under the mouse.
        function test_video_window() {
            var component = Qt.createComponent("qrc:/viewers/VideoDlg.qml")
            verify(component.status === Component.Ready, component.errorString())
            dlg = component.createObject(null, { "stream": String(_fixtures.video) })
            dlg.show()
            verify(dlg.busy)
            compare(dlg.player.volume, 50)
            tryCompare(dlg.controlBar, "playButtonChecked", true, 10000)
            verify(!dlg.busy)
            tryCompare(dlg.controlBar, "formatTotalTime", " /00:00:03", 5000)
            tryVerify(function () { return dlg.controlBar.progress.value > 0 }, 5000)
            fuzzyCompare(dlg.videoScale, 1, 0.001)
            mouseMove(dlg.contentItem, dlg.width / 2, dlg.height / 2)
            tryCompare(dlg.controlBar, "visible", true)
            waitForRendering(dlg.contentItem)
            verify(_fixtures.saveScreenshot(dlg, "video_window") !== "")
            // A click on the picture pauses and shows the play overlay.
            mouseClick(dlg.contentItem, dlg.width / 2, dlg.height / 2)
            compare(dlg.controlBar.playButtonChecked, false)
            waitForRendering(dlg.contentItem)
            verify(_fixtures.saveScreenshot(dlg, "video_window_paused") !== "")
            dlg.muted = true
            compare(dlg.player.volume, 0)
        }

        function test_video_window_shows_failures_data() {
            return [
                { tag: "stream that does not open", lose: false, text: "视频加载失败" },
                { tag: "decoder session lost while playing", lose: true, text: "视频播放中断" },
            ]
        }

        function test_video_window_shows_failures(data) {
            var component = Qt.createComponent("qrc:/viewers/VideoDlg.qml")
            var stream = data.lose ? String(_fixtures.video) : "file:///nonexistent/clip.webm"
            dlg = component.createObject(null, { "stream": stream })
            dlg.show()
            if (data.lose) {
                tryCompare(dlg.controlBar, "playButtonChecked", true, 10000)
                dlg.player.decoderSessionLost()
            }
            tryCompare(dlg, "failure", data.text, 10000)
            verify(!dlg.busy)
            var shown = findChild(dlg.contentItem, "videoFailure")
            verify(shown.visible)
            compare(shown.text, data.text + "，点击重试")
            waitForRendering(dlg.contentItem)
            verify(_fixtures.saveScreenshot(dlg, "video_failure_" + (data.lose ? "lost" : "open")) !== "")
            if (data.lose) {
                // A click tries again, and the stream plays.
                mouseClick(dlg.contentItem, dlg.width / 2, dlg.height / 2)
                compare(dlg.failure, "")
                tryCompare(dlg.controlBar, "playButtonChecked", true, 10000)
            }
        }

        function test_screen_reader_names() {
            var component = Qt.createComponent("qrc:/viewers/VideoDlg.qml")
            dlg = component.createObject(null, { "stream": String(_fixtures.video) })
            dlg.show()
            tryCompare(dlg.controlBar, "playButtonChecked", true, 10000)
            mouseMove(dlg.contentItem, dlg.width / 2, dlg.height / 2)
            tryCompare(dlg.controlBar, "visible", true)
            compare(_accessible.unnamed(dlg), [])
            var names = _accessible.names(dlg)
            for (var name of ["暂停", "播放进度", "静音", "关闭"])
                verify(names.indexOf(name) >= 0, "not announced: " + name + " in " + JSON.stringify(names))
        }

        function test_video_scale_data() {
            return [
                { tag: "default", w: 700, h: 560, scale: 1 },
                { tag: "wide", w: 1400, h: 432, scale: 432 / 393.75 },
                { tag: "tall", w: 420, h: 700, scale: 0.6 },
            ]
        }

        function test_video_scale(data) {
            var component = Qt.createComponent("qrc:/viewers/VideoDlg.qml")
            dlg = component.createObject(null, { "width": data.w, "height": data.h })
            fuzzyCompare(dlg.videoScale, data.scale, 0.0001)
        }
    }
}
