import QtQuick 2.12
import Velmo 1.0
import "message"
import "../theme"

// The bubble of one message: an optional reply quote, then its parts in
// order, each drawn by the component of its kind (message/). Very long
// messages are cut until the reader asks for the rest. It shows what its row
// holds (a card that arrives, a quote whose message is taken back: the row
// changes) and knows nothing of the window: what the reader opens from a
// part leaves as a signal, and the message view does the opening.
Rectangle {
    id: bubble

    // The row's parts, as the model keeps them.
    property var parts: []
    property var customData: ({})
    property string msgUniqueId: ""
    property real maxTextWidth: 274
    // The reader expanded the message (the row keeps it for the message).
    property bool expanded: false
    readonly property bool hasQuote: !!customData && !!customData.replyMsgId
    readonly property bool isCut: partColumn.height > 373 && !expanded
    // The message as HTML for the clipboard.
    readonly property string allMsg: copyHtml(parts)

    signal quoteClicked(string msgId)
    signal rightPressed(real x, real y)
    signal linkOpened(string link)
    signal roomOpened(string roomId)
    signal videoOpened(string vid)
    signal pictureOpened(string preview, int imgIndex)
    signal expandRequested()

    function expand() {
        expanded = true
        expandRequested()
    }

    function componentFor(type) {
        switch (type) {
        case MessagePart.Text: return textPart
        case MessagePart.Picture: return picturePart
        case MessagePart.LiveRoomCard: return liveRoomCardPart
        case MessagePart.VideoCard: return videoCardPart
        case MessagePart.WebCard: return webCardPart
        }
        return null
    }

    function copyHtml(list) {
        var html = ""
        for (var i = 0; list && i < list.length; ++i) {
            var part = list[i]
            if (part.type === MessagePart.Text)
                html += '<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; '
                        + '-qt-block-indent:0; text-indent:0px;">' + part.copyContent + "</p>"
            else if (part.type === MessagePart.Picture)
                html += '<img src="' + part.content + '">'
        }
        return html
    }

    color: Theme.bubble
    radius: 3
    clip: true
    width: isCut && partColumn.width < 84 ? 104 : partColumn.width + 20
    height: isCut ? 388 : partColumn.height + 15

    Accessible.role: Accessible.StaticText
    Accessible.name: qsTr("消息")

    Column {
        id: partColumn
        x: 10
        y: 5
        spacing: 5

        Loader {
            active: bubble.hasQuote
            visible: active
            sourceComponent: QuotePart {
                name: bubble.customData.replyName || ""
                content: bubble.customData.replyContent || ""
                maxWidth: bubble.maxTextWidth
                onClicked: bubble.quoteClicked(String(bubble.customData.replyMsgId))
            }
        }

        Repeater {
            model: bubble.parts
            Loader {
                // The item made from the chosen component reads this.
                property var partData: modelData
                sourceComponent: bubble.componentFor(partData.type)
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onPressed: bubble.rightPressed(mouse.x, mouse.y)
    }

    Rectangle {
        id: footer
        objectName: "expandFooter"
        anchors.bottom: parent.bottom
        width: parent.width
        height: 54
        visible: bubble.isCut
        color: Theme.bubble
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("显示隐藏内容")
        Accessible.onPressAction: bubble.expand()
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.hairline
        }
        Text {
            anchors.centerIn: parent
            text: qsTr("显示隐藏内容")
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontBody
            font.family: Theme.fontFamily
            color: Theme.textQuiet
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: bubble.expand()
        }
    }

    Component {
        id: textPart
        TextPart {
            part: partData
            maxWidth: bubble.maxTextWidth
            onLinkOpened: bubble.linkOpened(link)
        }
    }

    Component {
        id: picturePart
        PicturePart {
            part: partData
            onOpened: bubble.pictureOpened(preview, imgIndex)
        }
    }

    Component {
        id: liveRoomCardPart
        LiveRoomCardPart {
            part: partData
            onRoomOpened: bubble.roomOpened(roomId)
        }
    }

    Component {
        id: videoCardPart
        VideoCardPart {
            part: partData
            onVideoOpened: bubble.videoOpened(vid)
        }
    }

    Component {
        id: webCardPart
        WebCardPart {
            part: partData
            onLinkOpened: bubble.linkOpened(link)
        }
    }
}
