import QtQuick 2.12
import QtQuick.Window 2.12
import "../../theme"

// The cover picture of a live-room or video card, with the play mark.
Item {
    property string cover: ""
    width: 198
    height: 111
    // The top of a card: its upper corners follow the card's.
    RoundedPicture {
        objectName: "cardCover"
        property bool refused: cover === ""
        anchors.fill: parent
        radius: 4
        bottomRadius: 0
        source: refused ? "qrc:/images/link_default.png" : cover
        onStatusChanged: if (status === Image.Error) refused = true
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        // Decoded at the size shown: a cover is often a full video frame,
        // kept both as an image and as a texture while its card is alive.
        sourceSize: Qt.size(width * Screen.devicePixelRatio, height * Screen.devicePixelRatio)
    }
    Image {
        anchors.centerIn: parent
        width: 54
        height: 54
        source: "qrc:/images/play.png"
    }
}
