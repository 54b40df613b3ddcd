import QtQuick 2.12
import "../theme"

// One pinned notice: its tag and its title. Both come from the platform's
// operators, so they are shown as plain text.
Rectangle {
    id: notice

    property var notice: ({})
    property int index: 0

    signal clicked(int index)

    height: 36
    color: area.containsMouse ? Theme.hoverShadeLight : "transparent"

    Accessible.role: Accessible.ListItem
    Accessible.name: ((notice.notice.tag || "") + " " + (notice.notice.title || "")).trim()
    Accessible.onPressAction: notice.clicked(notice.index)

    Rectangle {
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 32
        height: 18
        radius: 2
        color: Theme.accentTint
        border.color: Theme.accent
        Text {
            anchors.centerIn: parent
            text: notice.notice.tag || ""
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontCaption
            font.family: Theme.fontFamily
            color: Theme.textAlert
        }
    }

    Text {
        objectName: "topNoticeTitle"
        x: 54
        anchors.verticalCenter: parent.verticalCenter
        width: notice.width - 120
        text: notice.notice.title || ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: Theme.fontSmall
        font.family: Theme.fontFamily
        color: Theme.textBody
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: notice.clicked(notice.index)
    }
}
