import QtQuick 2.12
import "../../theme"

// The card of a link to a video.
Card {
    id: videoCard
    required property var part
    signal videoOpened(string vid)

    cardHeight: 190
    Accessible.name: qsTr("视频 %1").arg(part.title || "")
    onClicked: videoOpened(String(part.vid))
    CardCover { cover: videoCard.part.cover || "" }
    Text {
        x: 8; y: 117
        width: 182
        height: 40
        text: videoCard.part.title || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        font.pixelSize: Theme.fontBody
        font.family: Theme.fontFamily
        color: Theme.textBody
    }
    Image {
        x: 8; y: 168
        width: 10; height: 11
        source: "qrc:/images/vod_avatar.png"
    }
    Text {
        x: 22; y: 165
        width: 168
        text: videoCard.part.name || ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: Theme.fontSmall
        font.family: Theme.fontFamily
        color: Theme.textFaint
    }
}
