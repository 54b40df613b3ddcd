import QtQuick 2.12
import QtQuick.Controls 2.12
import "../theme"

// The group's slow mode, for the owner and administrators: off or the
// seconds between two messages of one member. The box shows the mode in
// force; a choice goes to the platform through `moderation` and shows once
// the platform has taken it.
ComboBox {
    id: chooser

    // The chat room whose moderation it asks.
    required property QtObject room
    // The room's MemberModeration: setSlowMode(seconds), slowModeFinished(...).
    readonly property QtObject moderation: room ? room.memberModeration || null : null
    // The mode in force, as the window knows it.
    property int seconds: 0
    // A change is on its way to the platform.
    property bool asking: false
    readonly property var steps: [0, 3, 10, 30, 60]

    // The platform took the change, or refused it with a text (may be empty).
    signal slowModeSet(int newSeconds)
    signal slowModeRefused(string reason)

    width: 110
    height: 26
    enabled: !asking && moderation !== null
    currentIndex: Math.max(0, steps.indexOf(seconds))
    model: [qsTr("关闭"), qsTr("3秒"), qsTr("10秒"), qsTr("30秒"), qsTr("60秒")]
    displayText: qsTr("慢速：%1").arg(currentText)
    font.pixelSize: Theme.fontSmall
    font.family: Theme.fontFamily
    Accessible.role: Accessible.ComboBox
    Accessible.name: qsTr("慢速模式")
    Accessible.description: currentText

    onActivated: {
        var asked = steps[index]
        // The box goes on showing the mode in force until the platform answers.
        currentIndex = Qt.binding(function() { return Math.max(0, steps.indexOf(seconds)) })
        if (asked === seconds || !moderation)
            return
        asking = true
        moderation.setSlowMode(asked)
    }

    Connections {
        target: chooser.moderation
        ignoreUnknownSignals: true
        function onSlowModeFinished(_errorType, _code, _message, _seconds) {
            chooser.asking = false
            if (_errorType === 0 && _code === 0)
                chooser.slowModeSet(_seconds)
            else
                chooser.slowModeRefused(_message)
        }
    }

    background: Rectangle {
        radius: 4
        color: Theme.surface
        border.color: Theme.outline
        opacity: chooser.enabled ? 1 : 0.6
    }
    contentItem: Text {
        leftPadding: 6
        rightPadding: 18
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        text: chooser.displayText
        color: chooser.seconds > 0 ? Theme.textBody : Theme.textQuiet
        font: chooser.font
    }
    indicator: Image {
        x: chooser.width - width - 7
        anchors.verticalCenter: parent.verticalCenter
        width: 9
        height: 5
        sourceSize: Qt.size(9, 5)
        source: "qrc:/images/combox_cornor.svg"
    }
    delegate: ItemDelegate {
        width: chooser.width
        height: 28
        highlighted: chooser.highlightedIndex === index
        Accessible.role: Accessible.ListItem
        Accessible.name: modelData
        contentItem: Text {
            leftPadding: 0
            verticalAlignment: Text.AlignVCenter
            text: modelData
            color: Theme.textBody
            font: chooser.font
        }
        background: Rectangle {
            color: highlighted ? Theme.hoverShade : Theme.surface
        }
    }
    popup: Popup {
        y: chooser.height + 2
        width: chooser.width
        implicitHeight: contentItem.implicitHeight + 2
        padding: 1
        contentItem: ListView {
            implicitHeight: contentHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: chooser.popup.visible ? chooser.delegateModel : null
            currentIndex: chooser.highlightedIndex
        }
        background: Rectangle {
            radius: 4
            color: Theme.surface
            border.color: Theme.outline
        }
    }
}
