import QtQuick 2.12
import QtGraphicalEffects 1.0

// The bubble of one message: an optional reply quote, then its parts in
// order (text, pictures, link cards). Very long messages are cut until the
// reader asks for the rest.
Rectangle {
    id: bubble

    // The row's parts, as the model keeps them.
    property var parts: []
    property var customData: ({})
    property string msgUniqueId: ""
    property real maxTextWidth: 274
    property bool expanded: false
    property bool quoteRevoked: false
    readonly property bool hasQuote: !quoteRevoked && !!customData && !!customData.replyMsgId
    readonly property bool isCut: partColumn.height > 373 && !expanded
    // The message as HTML for the clipboard.
    readonly property string allMsg: copyHtml(parts)

    // A row handed to another message (rows are reused) starts afresh.
    onMsgUniqueIdChanged: {
        expanded = false
        quoteRevoked = false
    }

    signal quoteClicked(string msgId)
    signal rightPressed(real x, real y)

    // Longest side a picture is shown at inside a bubble.
    readonly property real imageLimit: 269

    function fitImage(w, h) {
        if (w <= imageLimit && h <= imageLimit)
            return { "width": w, "height": h }
        if (w >= h)
            return { "width": imageLimit, "height": h * imageLimit / w }
        return { "width": w * imageLimit / h, "height": imageLimit }
    }

    function copyHtml(list) {
        var html = ""
        for (var i = 0; list && i < list.length; ++i) {
            var part = list[i]
            if (part.type === 0)
                html += '<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; '
                        + '-qt-block-indent:0; text-indent:0px;">' + part.copyContent + "</p>"
            else if (part.type === 1)
                html += '<img src="' + part.content + '">'
        }
        return html
    }

    // A card whose preview arrived after the row was drawn. The row's parts
    // follow the model, which already holds the card when its preview is
    // announced; only a bubble that does not follow the model adds it here.
    function addCard(data) {
        var cardKey = function(p) { return [p.type, String(p.msgId), p.vid || p.roomId || p.url || ""].join("\n") }
        if ((parts || []).some(function(p) { return cardKey(p) === cardKey(data) }))
            return
        var card = {}
        for (var key in data)
            card[key] = data[key]
        var list = parts ? parts.slice() : []
        list.push(card)
        parts = list
    }

    color: "#F2F5F6"
    radius: 3
    clip: true
    width: isCut && partColumn.width < 84 ? 104 : partColumn.width + 20
    height: isCut ? 388 : partColumn.height + 15

    Accessible.role: Accessible.StaticText
    Accessible.name: "消息"

    Connections {
        target: chatRoomDialog._chat_room
        ignoreUnknownSignals: true
        function onFetchRoomInfoData(_data) {
            if (String(_data.msgId) === bubble.msgUniqueId)
                bubble.addCard(_data)
        }
        function onRevokeMsgReceived(_msgId) {
            if (bubble.hasQuote && String(_msgId) === String(bubble.customData.replyMsgId))
                bubble.quoteRevoked = true
        }
    }

    Column {
        id: partColumn
        x: 10
        y: 5
        spacing: 5

        Loader {
            active: bubble.hasQuote
            visible: active
            sourceComponent: quoteComponent
        }

        Repeater {
            model: bubble.parts
            Loader {
                property var part: modelData
                sourceComponent: part.type === 0 ? textComponent
                               : part.type === 1 ? imageComponent
                               : part.type === 2 ? roomCardComponent
                               : part.type === 3 ? videoCardComponent
                               : part.type === 4 ? linkCardComponent : null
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
        color: "#F2F5F6"
        Accessible.role: Accessible.Button
        Accessible.name: "显示隐藏内容"
        Accessible.onPressAction: bubble.expanded = true
        Rectangle {
            width: parent.width
            height: 1
            color: "#e5e5e5"
        }
        Text {
            anchors.centerIn: parent
            text: "显示隐藏内容"
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.family: "Microsoft YaHei"
            color: "#999999"
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: bubble.expanded = true
        }
    }

    Component {
        id: quoteComponent
        Item {
            width: Math.min(bubble.maxTextWidth,
                            Math.max(quoteName.implicitWidth, quoteText.implicitWidth) + 20)
            height: 50
            Accessible.role: Accessible.Button
            Accessible.name: "引用 " + quoteName.text
            Accessible.onPressAction: bubble.quoteClicked(String(bubble.customData.replyMsgId))
            Rectangle {
                width: parent.width
                height: 45
                color: quoteArea.containsMouse ? "#10000000" : "#F2F5F6"
                Text {
                    id: quoteName
                    x: 0
                    y: 4
                    width: parent.width - 10
                    text: bubble.customData.replyName || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.bold: true
                    font.pixelSize: 12
                    font.family: "Microsoft YaHei"
                    color: "#999999"
                }
                Text {
                    id: quoteText
                    y: 24
                    width: parent.width - 10
                    text: bubble.customData.replyContent || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 12
                    font.family: "Microsoft YaHei"
                    color: "#999999"
                }
            }
            Rectangle {
                y: 49
                width: parent.width
                height: 1
                color: "#e5e5e5"
            }
            MouseArea {
                id: quoteArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: bubble.quoteClicked(String(bubble.customData.replyMsgId))
            }
        }
    }

    Component {
        id: textComponent
        Text {
            width: Math.min(implicitWidth, bubble.maxTextWidth)
            text: part.content
            // The chat room escapes what users typed; only its own anchors
            // and emoticon images remain markup.
            textFormat: Text.RichText
            wrapMode: Text.WrapAnywhere
            lineHeight: 1
            font.pixelSize: 14
            font.family: "Microsoft YaHei"
            color: "#333333"
            Accessible.role: Accessible.StaticText
            Accessible.name: part.copyContent || ""
            onLinkActivated: {
                chatRoomDialog._chat_room.openLink(link)
                chatRoomDialog.reportJump(4, link)
            }
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
            }
        }
    }

    Component {
        id: imageComponent
        AnimatedImage {
            id: picture
            readonly property var fitted: bubble.fitImage(implicitWidth, implicitHeight)
            // An address the window may not load comes empty; one the
            // picture network refuses ends in error: both show the default.
            property bool refused: !part.content
            source: refused ? "qrc:/images/link_default.png" : part.content
            onStatusChanged: if (status === Image.Error) refused = true
            width: fitted.width
            height: fitted.height
            fillMode: Image.PreserveAspectFit
            Accessible.role: Accessible.Graphic
            Accessible.name: "图片"
            MouseArea {
                anchors.fill: parent
                onDoubleClicked: chatRoomDialog.openImageViewer(part.preview, part.imgIndex, bubble.msgUniqueId)
            }
        }
    }

    component CardCover: Item {
        property string cover: ""
        width: 198
        height: 111
        Image {
            property bool refused: cover === ""
            anchors.fill: parent
            source: refused ? "qrc:/images/link_default.png" : cover
            onStatusChanged: if (status === Image.Error) refused = true
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
        }
        Image {
            anchors.centerIn: parent
            width: 54
            height: 54
            source: "qrc:/images/play.png"
        }
    }

    component Card: Item {
        id: card
        default property alias body: face.data
        property int cardHeight: 170
        signal clicked()
        width: 198
        height: cardHeight
        Accessible.role: Accessible.Button
        Accessible.onPressAction: card.clicked()
        Rectangle {
            id: face
            anchors.fill: parent
            color: "#ffffff"
            visible: false
        }
        Rectangle {
            id: cardMask
            anchors.fill: parent
            radius: 4
            visible: false
        }
        OpacityMask {
            anchors.fill: parent
            source: face
            maskSource: cardMask
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: card.clicked()
        }
    }

    Component {
        id: roomCardComponent
        Card {
            cardHeight: 170
            Accessible.name: "直播间 " + (part.title || "")
            onClicked: {
                _app.openLiveRoom(String(part.roomId))
                chatRoomDialog.reportJump(2, String(part.roomId))
            }
            CardCover { cover: part.cover || "" }
            Text {
                x: 8; y: 119
                width: 182
                text: part.title || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 14
                font.family: "Microsoft YaHei"
                color: "#333333"
            }
            UserAvatar {
                x: 8; y: 145
                width: 18; height: 18
                source: part.avatar || ""
            }
            Text {
                x: 30; y: 146
                width: 160
                text: part.name || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 12
                font.family: "Microsoft YaHei"
                color: "#999999"
            }
        }
    }

    Component {
        id: videoCardComponent
        Card {
            cardHeight: 190
            Accessible.name: "视频 " + (part.title || "")
            onClicked: {
                chatRoomDialog._chat_room.requestVideoUrl(String(part.vid))
                chatRoomDialog.reportJump(3, String(part.vid))
            }
            CardCover { cover: part.cover || "" }
            Text {
                x: 8; y: 117
                width: 182
                height: 40
                text: part.title || ""
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 14
                font.family: "Microsoft YaHei"
                color: "#333333"
            }
            Image {
                x: 8; y: 168
                width: 10; height: 11
                source: "qrc:/images/vod_avatar.png"
            }
            Text {
                x: 22; y: 165
                width: 168
                text: part.name || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 12
                font.family: "Microsoft YaHei"
                color: "#bbbbbb"
            }
        }
    }

    Component {
        id: linkCardComponent
        Rectangle {
            id: linkCard
            width: 269
            height: 80
            color: "#ffffff"
            Accessible.role: Accessible.Link
            Accessible.name: part.title || part.url || ""
            Accessible.onPressAction: linkArea.clicked(null)
            Item {
                id: thumb
                x: 8; y: 8
                width: 64; height: 64
                Image {
                    id: thumbImage
                    anchors.fill: parent
                    source: part.img || ""
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    visible: false
                }
                Image {
                    id: thumbDefault
                    anchors.fill: parent
                    source: "qrc:/images/link_default.png"
                    visible: false
                }
                Rectangle { id: thumbMask; anchors.fill: parent; radius: 4; visible: false }
                OpacityMask {
                    anchors.fill: parent
                    source: thumbImage.status === Image.Ready ? thumbImage : thumbDefault
                    maskSource: thumbMask
                }
            }
            Text {
                x: 80; y: 10
                width: 182
                text: part.title || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 14
                font.family: "Microsoft YaHei"
                color: "#333333"
            }
            Text {
                x: 80; y: 34
                width: 182
                text: part.desc || ""
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 12
                font.family: "Microsoft YaHei"
                color: "#999999"
            }
            MouseArea {
                id: linkArea
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    chatRoomDialog._chat_room.openLink(String(part.url))
                    chatRoomDialog.reportJump(4, String(part.url))
                }
            }
        }
    }
}
