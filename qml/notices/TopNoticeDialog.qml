import QtQuick 2.12
import QtQuick.Window 2.12
import QtGraphicalEffects 1.0
import "../theme"

// Shows one pinned notice in full. The content is the platform's own rich
// text; the title is shown as plain text.
Window {
    id: dialog

    // The chat room that opens the notice's links.
    required property QtObject room

    property string noticeTitle: ""
    property string content: ""
    property bool topMost: false

    width: 475
    height: 507
    color: "transparent"
    modality: Qt.ApplicationModal
    flags: Qt.Dialog | Qt.FramelessWindowHint | (topMost ? Qt.WindowStaysOnTopHint : 0)
    title: noticeTitle

    // Hidden at once; destroyed after the key press or click that closed it
    // has been delivered (the rest of that delivery still names this window).
    function close() {
        dialog.visible = false
        dialog.destroy(50)
    }

    Shortcut {
        sequences: ["Escape", "Ctrl+W"]
        onActivated: dialog.close()
    }

    DropShadow {
        anchors.fill: panel
        source: panel
        radius: 12
        samples: 25
        color: Theme.shadowDialog
    }

    Rectangle {
        id: panel
        anchors.centerIn: parent
        width: 375
        height: 407
        color: Theme.surface
        radius: 3
        border.color: Theme.outline
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.noticeTitle

        MouseArea {
            property point pressAt
            width: parent.width
            height: 36
            onPressed: pressAt = Qt.point(mouse.x, mouse.y)
            onPositionChanged: {
                dialog.x += mouse.x - pressAt.x
                dialog.y += mouse.y - pressAt.y
            }
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            width: parent.width - 90
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: dialog.noticeTitle
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontBody
            font.family: Theme.fontFamily
            color: Theme.textBody
        }

        Rectangle {
            id: closeButton
            anchors.right: parent.right
            anchors.rightMargin: 1
            y: 1
            width: 36
            height: 36
            color: closeArea.containsMouse ? Theme.hoverShade : "transparent"
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("关闭")
            Accessible.onPressAction: dialog.close()
            SvgImage {
                anchors.centerIn: parent
                width: 16
                height: 16
                source: closeArea.containsMouse ? "qrc:/images/close_hover.svg" : "qrc:/images/close.svg"
            }
            MouseArea {
                id: closeArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: dialog.close()
            }
        }

        Rectangle {
            y: 36
            width: parent.width
            height: 1
            color: Theme.divider
        }

        VelmoListView {
            id: contentList
            anchors.fill: parent
            anchors.topMargin: 37
            anchors.bottomMargin: 10
            scrollBarWidth: 6
            scrollBarRadius: 3
            scrollBarColor: Theme.scrollHandle
            model: 1
            delegate: Text {
                x: 14
                topPadding: 15
                width: contentList.width - 28
                text: dialog.content
                textFormat: Text.RichText
                wrapMode: Text.WrapAnywhere
                lineHeight: 1.2
                font.pixelSize: Theme.fontBody
                font.family: Theme.fontFamily
                color: Theme.textBody
                onLinkActivated: room.openLink(link)
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
            }
        }
    }
}
