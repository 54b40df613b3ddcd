import QtQuick 2.12
import QtGraphicalEffects 1.0
import "theme"

// A round (or rounded) picture of a user or group; the default picture
// stands in until the real one has arrived, so a slow or broken address
// never leaves an empty hole.
Item {
    id: avatar

    property url source: ""
    property real radius: width / 2

    width: 40
    height: 40

    Accessible.role: Accessible.Graphic
    Accessible.name: "头像"

    Image {
        id: picture
        anchors.fill: parent
        source: avatar.source
        asynchronous: true
        cache: true
        fillMode: Image.PreserveAspectCrop
        sourceSize: Qt.size(avatar.width * 2, avatar.height * 2)
        visible: false
    }

    Image {
        id: fallback
        anchors.fill: parent
        source: "qrc:/images/default_avatar.png"
        sourceSize: Qt.size(avatar.width * 2, avatar.height * 2)
        visible: false
    }

    // Shown while neither picture is available.
    Rectangle {
        id: placeholder
        anchors.fill: parent
        radius: avatar.radius
        color: Theme.avatarPlaceholder
        visible: picture.status !== Image.Ready && fallback.status !== Image.Ready
    }

    Rectangle {
        id: mask
        anchors.fill: parent
        radius: avatar.radius
        visible: false
    }

    OpacityMask {
        anchors.fill: parent
        visible: !placeholder.visible
        source: picture.status === Image.Ready ? picture : fallback
        maskSource: mask
    }
}
