import QtQuick 2.12

// The cover picture of a live-room or video card, with the play mark.
Item {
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
