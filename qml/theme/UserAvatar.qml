import QtQuick 2.12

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
    Accessible.name: qsTr("头像")

    RoundedPicture {
        id: picture
        anchors.fill: parent
        radius: avatar.radius
        source: avatar.source
        asynchronous: true
        cache: true
        fillMode: Image.PreserveAspectCrop
        sourceSize: Qt.size(avatar.width * 2, avatar.height * 2)
    }

    RoundedPicture {
        id: fallback
        anchors.fill: parent
        radius: avatar.radius
        source: "qrc:/images/default_avatar.png"
        sourceSize: Qt.size(avatar.width * 2, avatar.height * 2)
        visible: picture.status !== Image.Ready
    }

    // Shown while neither picture is available.
    Rectangle {
        id: placeholder
        anchors.fill: parent
        radius: avatar.radius
        color: Theme.avatarPlaceholder
        visible: picture.status !== Image.Ready && fallback.status !== Image.Ready
    }
}
