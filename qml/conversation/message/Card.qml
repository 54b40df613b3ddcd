import QtQuick 2.12
import "../../theme"

// A white card with rounded corners that can be clicked as a whole. What
// touches a corner rounds itself (CardCover): the card draws no mask layer.
Item {
    id: card
    default property alias body: face.data
    property int cardHeight: 170
    readonly property real cornerRadius: 4
    signal clicked()
    width: 198
    height: cardHeight
    Accessible.role: Accessible.Button
    Accessible.onPressAction: card.clicked()
    Rectangle {
        id: face
        anchors.fill: parent
        color: Theme.card
        radius: card.cornerRadius
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: card.clicked()
    }
}
