import QtQuick 2.12
import QtMultimedia 5.12
import QtMediaDecoder 1.1

// The video player the chat window's video viewer expects: one address at a
// time, times in milliseconds, volume 0..100, and state changes as signals.
// Decoding runs in the multimedia backend of this process; https streams
// reach it through the module's loopback relay, which verifies them with the
// program's TLS settings (the system's CAs and the environment's CA).
Item {
    id: mediaVideo

    // Kept for callers that ask for out-of-process decoding; this backend
    // always decodes in process, so the value changes nothing.
    property string decoderType: ""
    property color backgroundColor: "black"
    property int volume: 100

    // Changes of these come as currentMediaTimeChanged and
    // mediaTimeLengthChanged.
    readonly property int currentMediaTime: player.position
    readonly property int mediaTimeLength: player.duration

    signal beginPlay()
    signal playEnded()
    signal openResult(int result)
    signal beginBuffering()
    signal endBuffering()
    signal decoderSessionLost()

    // Per-play state: whether the open was reported, the first picture
    // announced and a stall reported, so each signal fires once per event.
    property bool opened: false
    property bool began: false
    property bool buffering: false
    property var options: ({})

    function setOptionInt(name, value) {
        options[name] = value
    }

    function play(url) {
        close()
        var source = relay.open(String(url))
        if (source === "") {
            opened = true
            openResult(MediaPlayer.ResourceError)
            return
        }
        player.source = source
        player.play()
    }

    function close() {
        player.stop()
        player.source = ""
        relay.close()
        resetSession()
    }

    function pause() {
        player.pause()
    }

    function resume() {
        player.play()
    }

    function seek(ms) {
        player.seek(Math.max(0, ms))
    }

    function resetSession() {
        opened = false
        began = false
        buffering = false
    }

    function reportOpened() {
        if (opened)
            return
        opened = true
        openResult(0)
    }

    function followStatus(status) {
        if (status === MediaPlayer.Loaded || status === MediaPlayer.Buffered)
            reportOpened()
        if (status === MediaPlayer.EndOfMedia) {
            playEnded()
        } else if (status === MediaPlayer.Buffering || status === MediaPlayer.Stalled) {
            if (began && !buffering) {
                buffering = true
                beginBuffering()
            }
        } else if (status === MediaPlayer.Buffered && buffering) {
            buffering = false
            endBuffering()
        }
        announceFirstPicture()
    }

    // The first picture is up once the backend plays from a filled buffer.
    function announceFirstPicture() {
        if (began || player.playbackState !== MediaPlayer.PlayingState)
            return
        if (player.status !== MediaPlayer.Buffered)
            return
        reportOpened()
        began = true
        beginPlay()
    }

    function followError(error) {
        if (error === MediaPlayer.NoError)
            return
        if (!opened) {
            opened = true
            openResult(error)
        } else {
            decoderSessionLost()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: mediaVideo.backgroundColor
    }

    StreamRelay {
        id: relay
    }

    MediaPlayer {
        id: player
        autoLoad: true
        notifyInterval: 200
        volume: Math.max(0, Math.min(100, mediaVideo.volume)) / 100
        onStatusChanged: mediaVideo.followStatus(status)
        onPlaybackStateChanged: mediaVideo.announceFirstPicture()
        onError: mediaVideo.followError(error)
    }

    VideoOutput {
        anchors.fill: parent
        source: player
        fillMode: VideoOutput.PreserveAspectFit
    }
}
