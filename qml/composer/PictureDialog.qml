import QtQuick 2.12
import QtQuick.Dialogs 1.3

// The file dialog for a picture to send. A document of its own, loaded when
// first asked for: the dialog module and the controls it is built from cost
// the window several megabytes that most sessions never use.
FileDialog {
    title: qsTr("图片")
    modality: Qt.WindowModal
    selectMultiple: false
    nameFilters: [qsTr("Image files (*.png *.jpg *.gif)")]
}
