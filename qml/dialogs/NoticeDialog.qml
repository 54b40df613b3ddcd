import QtQuick 2.12
import QtQuick.Window 2.12
import QtQuick.Controls 2.12
import Velmo 1.0
import QtGraphicalEffects 1.12
import "../theme"

// The confirmation every moderation action passes through, and the notice
// that the user was logged out. Moderation results arrive through the room's
// noticeRequestFinished; a failure keeps the dialog open for another try.
Window {
    id: noticeDialog

    // The chat room it asks and hears from.
    required property QtObject room
    // The chat window it belongs to: its state (role, pinning, page) and
    // the dialogs and toasts it opens.
    required property QtObject chatWindow
    // Where the dialog's clicks are reported.
    required property QtObject viewReporter

    // A NoticeKind.
    property int noticeType: NoticeKind.Recall
    property string uid: ""
    property string msgId: ""
    property string msgSeq: ""
    property string endTime: ""
    property int reportIndex: 0
    // A request is out; its result decides whether the dialog goes.
    property bool awaitingResult: false
    readonly property bool terminal: noticeType === NoticeKind.LoggedOut || noticeType === NoticeKind.LoggedInElsewhere
    readonly property int panelHeight: (noticeType === NoticeKind.AddToBlackList
                                        || noticeType === NoticeKind.RemoveFromBlackList) ? 263
                                       : noticeType === NoticeKind.Report ? 284 : 159
    readonly property var titles: ({ [NoticeKind.Recall]: qsTr("提示"), [NoticeKind.AddToBlackList]: qsTr("加入黑名单"),
                                     [NoticeKind.Report]: qsTr("举报"), [NoticeKind.RemoveFromBlackList]: qsTr("移出黑名单"),
                                     [NoticeKind.RemoveAdmin]: qsTr("提示"), [NoticeKind.MakeAdmin]: qsTr("提示"),
                                     [NoticeKind.LoggedOut]: qsTr("提示"), [NoticeKind.LoggedInElsewhere]: qsTr("提示") })
    readonly property var texts: ({ [NoticeKind.Recall]: qsTr("确定撤回该条消息？"),
                                    [NoticeKind.RemoveFromBlackList]: qsTr("确定将用户移出黑名单？"),
                                    [NoticeKind.RemoveAdmin]: qsTr("是否撤销该成员的管理员身份"),
                                    [NoticeKind.MakeAdmin]: qsTr("是否将该成员设置为管理员身份"),
                                    [NoticeKind.LoggedOut]: qsTr("您已退出登录"),
                                    [NoticeKind.LoggedInElsewhere]: qsTr("您已在其他地方登录") })
    readonly property var successTexts: ({ [NoticeKind.Recall]: qsTr("撤回成功"),
                                           [NoticeKind.AddToBlackList]: qsTr("已加入黑名单"),
                                           [NoticeKind.Report]: qsTr("举报成功"),
                                           [NoticeKind.RemoveFromBlackList]: qsTr("已移出黑名单"),
                                           [NoticeKind.RemoveAdmin]: qsTr("撤销成功"),
                                           [NoticeKind.MakeAdmin]: qsTr("设置成功") })
    // The analytics code of each confirmed step.
    readonly property var reportKinds: ({ [NoticeKind.Recall]: MenuClick.Recall,
                                          [NoticeKind.AddToBlackList]: MenuClick.AddToBlackList,
                                          [NoticeKind.Report]: MenuClick.Report,
                                          [NoticeKind.RemoveFromBlackList]: MenuClick.RemoveFromBlackList,
                                          [NoticeKind.RemoveAdmin]: MenuClick.RemoveAdmin,
                                          [NoticeKind.MakeAdmin]: MenuClick.MakeAdmin })

    width: 375 + 100
    height: panelHeight + 100
    color: "transparent"
    modality: Qt.ApplicationModal
    flags: Qt.Dialog | Qt.FramelessWindowHint
           | (chatWindow.isTopMost ? Qt.WindowStaysOnTopHint : 0)
    title: titles[noticeType] || qsTr("提示")

    function showDialogToast(message) {
        dialogToast.text = message
        dialogToast.visible = true
        dialogToastTimer.restart()
    }

    function reportClick() {
        viewReporter.reportChatRoomRightMenuClick(room.groupId(), chatWindow.groupName,
                                                    reportKinds[noticeType], uid)
    }

    function dismiss() {
        // While this modal dialog is shown it blocks the chat window, and a
        // blocked window refuses to close.
        noticeDialog.visible = false
        if (terminal)
            chatWindow.close()
        // Escape lands here in the middle of delivering a key press; the
        // window must outlive that key's delivery (its release is still
        // addressed to it), so it goes a moment later, already hidden.
        noticeDialog.destroy(kCloseDelayMs)
    }
    readonly property int kCloseDelayMs: 50

    function confirm() {
        if (awaitingResult)
            return
        switch (noticeType) {
        case NoticeKind.Recall:
            reportClick()
            if (chatWindow.authType > MemberRole.Member) {
                awaitingResult = true
                room.requestRecall(msgSeq, uid, msgId)
            } else {
                // The IM service answers a take-back of one's own message
                // with the revocation itself; there is nothing to wait for.
                room.revokeMsg(msgId)
                noticeDialog.destroy()
            }
            break
        case NoticeKind.AddToBlackList:
            if (blackChooser.item.currentIndex < 0) {
                showDialogToast(qsTr("请先选择时长"))
                return
            }
            awaitingResult = true
            room.requestSetBlack(uid, blackChooser.item.duration, BlackListReach.Group)
            reportClick()
            break
        case NoticeKind.Report:
            if (reportIndex === 0) {
                showDialogToast(qsTr("请选择举报内容"))
                return
            }
            awaitingResult = true
            room.requestReport(msgId, reportIndex)
            reportClick()
            break
        case NoticeKind.RemoveFromBlackList:
            awaitingResult = true
            room.requestSetBlack(uid, "0", BlackListReach.Group)
            reportClick()
            break
        case NoticeKind.RemoveAdmin:
        case NoticeKind.MakeAdmin:
            awaitingResult = true
            room.requestSetAdmin(uid, noticeType === NoticeKind.MakeAdmin ? AdminChange.Grant : AdminChange.Revoke)
            reportClick()
            break
        default:
            dismiss()
        }
    }

    function requestDone(errorType, code, message) {
        awaitingResult = false
        if (errorType !== 0 || code !== 0) {
            showDialogToast(message !== "" ? message : qsTr("操作失败"))
            return
        }
        if (noticeType === NoticeKind.RemoveFromBlackList)
            room.requestBlackList()
        if (chatWindow.panelType === 1 && noticeType !== NoticeKind.Recall && noticeType !== NoticeKind.Report
                && noticeType !== NoticeKind.RemoveFromBlackList)
            room.requestMemberInfo()
        var text = successTexts[noticeType]
        if (typeof chatWindow.showToast === "function")
            chatWindow.showToast(text, 4000)
        else
            room.showErrorMsg(text)
        noticeDialog.destroy()
    }

    Connections {
        target: room
        ignoreUnknownSignals: true
        function onNoticeRequestFinished(_errorType, _code, _message) {
            if (noticeDialog.awaitingResult)
                noticeDialog.requestDone(_errorType, _code, _message)
        }
    }

    Shortcut {
        sequences: ["Esc", "Ctrl+W"]
        onActivated: noticeDialog.dismiss()
    }

    Rectangle {
        id: panel
        objectName: "noticePanel"
        anchors.centerIn: parent
        width: 375
        height: noticeDialog.panelHeight
        radius: 3
        color: Theme.surface
        border.color: Theme.outline
        layer.enabled: true
        layer.effect: DropShadow {
            radius: 10
            samples: 21
            color: Theme.shadowDialog
        }
        Accessible.role: Accessible.Dialog
        Accessible.name: noticeDialog.title

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            text: noticeDialog.title
            color: Theme.textBody
            font.pixelSize: Theme.fontBody
            font.family: Theme.fontFamily
        }

        Image {
            objectName: "closeButton"
            anchors.right: parent.right
            anchors.top: parent.top
            width: 36
            height: 36
            sourceSize: Qt.size(36, 36)
            source: closeMouse.containsMouse ? "qrc:/images/close_hover.svg" : "qrc:/images/close.svg"
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("关闭")
            Accessible.onPressAction: noticeDialog.dismiss()
            MouseArea {
                id: closeMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: noticeDialog.dismiss()
            }
        }

        Rectangle { y: 36; width: parent.width; height: 1; color: Theme.divider }
        Rectangle { y: parent.height - 52; width: parent.width; height: 1; color: Theme.divider }

        Item {
            id: content
            y: 37
            width: parent.width
            height: parent.height - 37 - 52

            Text {
                objectName: "noticeText"
                visible: noticeDialog.texts[noticeDialog.noticeType] !== undefined
                x: 14
                y: noticeDialog.noticeType === NoticeKind.RemoveFromBlackList ? 23 : 60 - 37
                width: parent.width - 28
                wrapMode: Text.WrapAnywhere
                text: noticeDialog.texts[noticeDialog.noticeType] || ""
                color: Theme.textBody
                font.pixelSize: Theme.fontBody
                font.family: Theme.fontFamily
            }
            Text {
                objectName: "endTimeText"
                visible: noticeDialog.noticeType === NoticeKind.RemoveFromBlackList
                x: 14
                y: 130 - 37
                text: qsTr("黑名单失效时间：%1").arg(noticeDialog.endTime)
                textFormat: Text.PlainText
                color: Theme.textQuiet
                font.pixelSize: Theme.fontBody
                font.family: Theme.fontFamily
            }
            Loader {
                id: blackChooser
                active: noticeDialog.noticeType === NoticeKind.AddToBlackList
                sourceComponent: SetBlackItem {}
            }
            Loader {
                active: noticeDialog.noticeType === NoticeKind.Report
                sourceComponent: reasonList
            }
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 14
            layoutDirection: Qt.RightToLeft
            spacing: 100 - 14 - 72
            DialogButton {
                objectName: "confirmButton"
                label: noticeDialog.noticeType === NoticeKind.Report ? qsTr("举报") : qsTr("确定")
                primary: true
                onClicked: noticeDialog.confirm()
            }
            DialogButton {
                objectName: "cancelButton"
                visible: !noticeDialog.terminal
                label: qsTr("取消")
                onClicked: noticeDialog.destroy()
            }
        }

        Rectangle {
            id: dialogToast
            objectName: "dialogToast"
            property alias text: dialogToastText.text
            visible: false
            anchors.centerIn: parent
            width: Math.max(144, dialogToastText.implicitWidth + 40)
            height: dialogToastText.implicitHeight + 25
            radius: 8
            color: Theme.accentFill
            Text {
                id: dialogToastText
                anchors.centerIn: parent
                textFormat: Text.PlainText
                color: Theme.textOnAccent
                font.bold: true
                font.pixelSize: Theme.fontBody
                font.family: Theme.fontFamily
            }
            MouseArea {
                anchors.fill: parent
                onClicked: dialogToast.visible = false
            }
        }
        Timer {
            id: dialogToastTimer
            interval: 4000
            onTriggered: dialogToast.visible = false
        }
    }

    Component {
        id: reasonList
        Column {
            x: 30
            y: 23
            spacing: 10
            ButtonGroup { id: reasonGroup }
            Repeater {
                model: [qsTr("1.广告垃圾内容/无意义信息"), qsTr("2.暴力/反动/不良信息"), qsTr("3.辱骂/人身攻击/争议性内容"),
                        qsTr("4.政治宗教/不宜公开讨论内容"), qsTr("5.其他")]
                ReportRadioButton {
                    objectName: "reason" + (index + 1)
                    reason: index + 1
                    text: modelData
                    ButtonGroup.group: reasonGroup
                    onCheckedChanged: if (checked) noticeDialog.reportIndex = reason
                }
            }
        }
    }

    component DialogButton: Rectangle {
        id: button
        property string label: ""
        property bool primary: false
        signal clicked()
        width: 72
        height: 24
        radius: 3
        color: primary ? Theme.accent : Theme.surface
        border.color: primary ? Theme.accent : Theme.outline
        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.onPressAction: button.clicked()
        Text {
            anchors.centerIn: parent
            text: button.label
            color: button.primary ? Theme.textOnAccent : Theme.textBody
            font.pixelSize: Theme.fontSmall
            font.family: Theme.fontFamily
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: button.clicked()
        }
    }
}
