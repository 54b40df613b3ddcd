import QtQuick 2.12
import QtQuick.Controls 2.12
import Velmo 1.0
import "../theme"

// The tool row above the editor: emoticons and pictures.
Item {
    id: sendFunc

    required property QtObject room
    // The window whose state shows or hides the tools.
    required property QtObject chatWindow
    property var sendArea: null
    readonly property var emotionPanel: sendArea ? sendArea.emotionPanelObj : null
    readonly property bool emotionOpen: emotionPanel !== null && emotionPanel.visible
    // Made when first asked for (see PictureDialog.qml).
    property var pictureDialog: null
    readonly property bool pictureDialogOpen: pictureDialog !== null && pictureDialog.visible

    function openEmotionPanel() {
        var parser = sendArea.faceImageParser
        if (!parser || !parser.isLoadResource())
            return
        if (!sendArea.emotionPanelObj) {
            var component = Qt.createComponent("EmotionPanel.qml")
            if (component.status !== Component.Ready) {
                console.error(component.errorString())
                return
            }
            sendArea.emotionPanelObj = component.createObject(sendArea, {
                "sendArea": sendArea,
                "messageInput": sendArea.messageInput,
                "faceImageParser": parser
            })
        }
        sendArea.emotionPanelObj.open()
    }

    function openPictureDialog() {
        if (!pictureDialog) {
            var component = Qt.createComponent("PictureDialog.qml")
            if (component.status !== Component.Ready) {
                console.error(component.errorString())
                return
            }
            pictureDialog = component.createObject(sendFunc)
            pictureDialog.accepted.connect(function() { sendFunc.pictureChosen(pictureDialog.fileUrl) })
        }
        pictureDialog.open()
    }

    function pictureChosen(fileUrl) {
        if (room.isFileOutOfSize(String(fileUrl)))
            sendArea.messageInput.showToast(qsTr("您上传的图片过大"), 3000)
        else
            sendArea.messageInput.addImg(fileUrl)
    }

    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 20

        ToolIcon {
            objectName: "emotionButton"
            visible: sendFunc.chatWindow.hasEmoFunc || sendFunc.chatWindow.authType > MemberRole.Member
            tip: qsTr("表情")
            source: sendFunc.emotionOpen ? "qrc:/images/emoji_click.svg" : "qrc:/images/emoji.svg"
            onClicked: sendFunc.openEmotionPanel()
        }
        ToolIcon {
            objectName: "pictureButton"
            visible: sendFunc.chatWindow.hasImgFunc || sendFunc.chatWindow.authType > MemberRole.Member
            tip: qsTr("图片")
            source: sendFunc.pictureDialogOpen ? "qrc:/images/image_click.svg" : "qrc:/images/image.svg"
            onClicked: sendFunc.openPictureDialog()
        }
    }


    component ToolIcon: Image {
        id: icon
        property string tip: ""
        signal clicked()
        width: 16
        height: 16
        sourceSize: Qt.size(16, 16)
        Accessible.role: Accessible.Button
        Accessible.name: tip
        Accessible.onPressAction: icon.clicked()
        MouseArea {
            id: iconMouse
            anchors.fill: parent
            anchors.margins: -4
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: icon.clicked()
        }
        ToolTip {
            visible: iconMouse.containsMouse
            delay: 200
            timeout: 5000
            text: icon.tip
            contentItem: Text {
                text: icon.tip
                color: Theme.textOnDark
                font.pixelSize: Theme.fontSmall
                font.family: Theme.fontFamily
            }
            background: Rectangle {
                color: Theme.overlayDark
                border.color: Theme.overlayDark
                radius: 4
            }
        }
    }
}
