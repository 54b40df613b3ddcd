import QtQuick 2.15
import QtGraphicalEffects 1.0
import "../theme"

// The tip at the bottom of the conversation while the reader is away from
// the newest message: how many arrived, or who mentioned them. Clicked (or
// pressed by a screen reader), it asks to take the reader there.
Item {
    id: tip

    // What the tip says; with markup (the sender's name in colour) when
    // `styled`, so only text the view escaped belongs in it.
    required property string text
    required property bool styled
    // What a screen reader says for it, without markup.
    required property string spokenText

    signal activated()

    width: tipLabel.implicitWidth + 32
    height: Theme.tipHeight
    Accessible.role: Accessible.Button
    Accessible.name: tip.spokenText
    Accessible.onPressAction: tip.activated()

    RectangularGlow {
        anchors.fill: tipBox
        glowRadius: 3
        spread: 0.1
        color: Theme.shadowTip
        cornerRadius: 5
    }
    Rectangle {
        id: tipBox
        anchors.fill: parent
        color: Theme.surface
        radius: Theme.frameRadius
        border.color: Theme.frameBorder
    }
    SvgImage {
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 8
        height: 10
        source: "qrc:/images/msg_tips_down.svg"
    }
    Text {
        id: tipLabel
        x: 22
        anchors.verticalCenter: parent.verticalCenter
        text: tip.text
        textFormat: tip.styled ? Text.StyledText : Text.PlainText
        font.pixelSize: Theme.fontSmall
        font.family: Theme.fontFamily
        color: Theme.textAlert
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: tip.activated()
    }
}
