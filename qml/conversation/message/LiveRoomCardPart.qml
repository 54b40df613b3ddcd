import QtQuick 2.12
import "../../theme"

// The card of a link to a live room.
Card {
    id: roomCard
    required property var part
    signal roomOpened(string roomId)

    cardHeight: 170
    Accessible.name: qsTr("直播间 %1").arg(part.title || "")
    onClicked: roomOpened(String(part.roomId))
    CardCover { cover: roomCard.part.cover || "" }
    Text {
        x: 8; y: 119
        width: 182
        text: roomCard.part.title || ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: Theme.fontBody
        font.family: Theme.fontFamily
        color: Theme.textBody
    }
    UserAvatar {
        x: 8; y: 145
        width: 18; height: 18
        source: roomCard.part.avatar || ""
    }
    Text {
        x: 30; y: 146
        width: 160
        text: roomCard.part.name || ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: Theme.fontSmall
        font.family: Theme.fontFamily
        color: Theme.textQuiet
    }
}
