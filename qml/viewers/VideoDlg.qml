import QtQuick 2.12
import QtQuick.Controls 2.12
import QtMediaDecoder 1.1
import "../theme"

// The video window: plays one stream address with a control bar that shows
// while the mouse is over the picture.
ViewerWindow {
    id: videoDlg

    property string stream: ""
    property alias muted: controlBar.muted
    property real videoScale: 1
    // The address the player was last started with, and whether its first
    // picture is up: buffering is only shown after that.
    property string playerStream: ""
    property bool playBegun: false
    readonly property alias player: player
    readonly property alias controlBar: controlBar
    readonly property alias busy: busy.running
    // Why the video cannot be shown; empty while it plays or loads.
    property string failure: ""

    title: qsTr("视频播放")
    barTitle: qsTr("视频预览")

    // The player ignores play() until it is complete, and the stream is
    // usually given while the window is being created.
    property bool completed: false
    onStreamChanged: {
        if (completed)
            startStream()
    }
    Component.onCompleted: {
        completed = true
        updateVideoScale()
        startStream()
    }
    onWidthChanged: updateVideoScale()
    onHeightChanged: updateVideoScale()

    function startStream() {
        if (stream === "" || stream === playerStream)
            return
        playerStream = stream
        playBegun = false
        failure = ""
        player.setOptionInt("video-vod", 1)
        player.play(stream)
        busy.running = true
    }

    // After a failure a click on the picture tries the stream again.
    function clickPicture() {
        if (failure === "") {
            controlBar.togglePlay()
            return
        }
        playerStream = ""
        startStream()
    }

    function showFailure(text) {
        busy.running = false
        controlBar.playButtonChecked = false
        failure = text
    }

    function updateVideoScale() {
        videoScale = width / (height - 36) >= 16 / 9 ? height / 393.75 : width / 700
    }

    Item {
        id: videoArea
        parent: videoDlg.contentArea
        anchors.fill: parent

        HoverHandler {
            id: videoHover
        }

        MediaVideo {
            id: player
            anchors.fill: parent
            decoderType: "rpc"
            backgroundColor: "black"
            volume: controlBar.muted ? 0 : controlBar.volume / 2 * 100

            onBeginPlay: {
                busy.running = false
                videoDlg.playBegun = true
                controlBar.playButtonChecked = true
            }
            onPlayEnded: controlBar.resetProgress()
            // A stream that does not open, or a player that went away, says
            // so in the window instead of spinning over a black picture.
            onOpenResult: {
                if (result !== 0)
                    videoDlg.showFailure(qsTr("视频加载失败"))
            }
            onBeginBuffering: {
                if (videoDlg.playBegun)
                    busy.running = true
            }
            onEndBuffering: {
                if (videoDlg.playBegun)
                    busy.running = false
            }
            onDecoderSessionLost: {
                close()
                videoDlg.showFailure(qsTr("视频播放中断"))
            }
            onCurrentMediaTimeChanged: controlBar.showTime(currentMediaTime, mediaTimeLength)
        }

        MouseArea {
            anchors.fill: parent
            Accessible.role: Accessible.Button
            Accessible.name: controlBar.playButtonChecked ? qsTr("暂停") : qsTr("播放")
            Accessible.onPressAction: videoDlg.clickPicture()
            onClicked: videoDlg.clickPicture()
        }

        Image {
            anchors.centerIn: parent
            width: 72 * videoDlg.videoScale
            height: width
            source: "qrc:/images/play.png"
            visible: videoDlg.playBegun && !controlBar.playButtonChecked && videoDlg.failure === ""
        }

        Text {
            objectName: "videoFailure"
            anchors.centerIn: parent
            visible: videoDlg.failure !== ""
            text: qsTr("%1，点击重试").arg(videoDlg.failure)
            textFormat: Text.PlainText
            color: Theme.textOnDark
            font.pixelSize: Theme.fontTitle
            font.family: Theme.fontFamily
        }

        BusyIndicator {
            id: busy
            anchors.centerIn: parent
            running: false
            // The style fades a stopped indicator out; over a playing video
            // it should go at once.
            visible: running
        }

        PlayerControlBar {
            id: controlBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            player: player
            stream: videoDlg.playerStream
            visible: videoHover.hovered
        }
    }
}
