import QtQuick 2.12
import QtQuick.Controls 2.12
import "../theme"

// One reason of the report dialog.
RadioButton {
    id: reportRadio

    property int reason: 0

    spacing: 12
    padding: 0
    font.pixelSize: Theme.fontBody
    font.family: Theme.fontFamily
    Accessible.role: Accessible.RadioButton
    Accessible.name: text

    indicator: Image {
        y: (reportRadio.height - height) / 2
        width: 16
        height: 16
        sourceSize: Qt.size(16, 16)
        source: reportRadio.checked ? "qrc:/images/selected.svg" : "qrc:/images/unselected.svg"
    }
    contentItem: Text {
        leftPadding: 16 + reportRadio.spacing
        verticalAlignment: Text.AlignVCenter
        text: reportRadio.text
        color: Theme.textBody
        font: reportRadio.font
    }
}
