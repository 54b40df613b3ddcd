import QtQuick 2.12
import QtGraphicalEffects 1.0
import "../theme"

// A white card with rounded corners that can be clicked as a whole.
Item {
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
        color: Theme.card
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
