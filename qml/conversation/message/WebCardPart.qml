import QtQuick 2.12
import "../../theme"

// The card of a link to another web page: its picture, title and summary.
Rectangle {
    id: linkCard
    required property var part
    signal linkOpened(string link)

    width: 269
    height: 80
    color: Theme.card
    Accessible.role: Accessible.Link
    Accessible.name: part.title || part.url || ""
    Accessible.onPressAction: linkCard.linkOpened(String(linkCard.part.url))
    Item {
        x: 8; y: 8
        width: 64; height: 64
        RoundedPicture {
            id: thumbImage
            anchors.fill: parent
            radius: 4
            source: linkCard.part.img || ""
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
        }
        RoundedPicture {
            anchors.fill: parent
            radius: 4
            source: "qrc:/images/link_default.png"
            visible: thumbImage.status !== Image.Ready
        }
    }
    Text {
        x: 80; y: 10
        width: 182
        text: linkCard.part.title || ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: Theme.fontBody
        font.family: Theme.fontFamily
        color: Theme.textBody
    }
    Text {
        x: 80; y: 34
        width: 182
        text: linkCard.part.desc || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        font.pixelSize: Theme.fontSmall
        font.family: Theme.fontFamily
        color: Theme.textQuiet
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: linkCard.linkOpened(String(linkCard.part.url))
    }
}
