import QtQuick 2.12

// One pinned notice: its tag and its title. Both come from the platform's
// operators, so they are shown as plain text.
Rectangle {
    id: notice

    property var notice: ({})
    property int index: 0

    signal clicked(int index)

    height: 36
    color: area.containsMouse ? "#08000000" : "transparent"

    Accessible.role: Accessible.ListItem
    Accessible.name: ((notice.notice.tag || "") + " " + (notice.notice.title || "")).trim()
    Accessible.onPressAction: notice.clicked(notice.index)

    Rectangle {
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 32
        height: 18
        radius: 2
        color: "#10ff4823"
        border.color: "#ff4823"
        Text {
            anchors.centerIn: parent
            text: notice.notice.tag || ""
            textFormat: Text.PlainText
            font.pixelSize: 10
            font.family: "Microsoft YaHei"
            color: "#ff4823"
        }
    }

    Text {
        x: 54
        anchors.verticalCenter: parent.verticalCenter
        width: notice.width - 120
        text: notice.notice.title || ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 12
        font.family: "Microsoft YaHei"
        color: "#333333"
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: notice.clicked(notice.index)
    }
}
