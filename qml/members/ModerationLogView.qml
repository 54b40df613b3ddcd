import QtQuick 2.15
import QtQuick.Window 2.12
import QtQuick.Controls 2.12
import "../theme"

// The group's recent moderation steps for its owner and administrators:
// who muted, took back or cleaned up whom and when, newest first, a page at
// a time from the platform's records.
Window {
    id: logView

    // The chat window it belongs to: it stays on top when the window does.
    required property QtObject chatWindow

    // The room's MemberModeration (or a stand-in in tests).
    property var moderation: null
    property bool more: false
    property bool loading: false
    property string failure: ""
    readonly property var windows: ({ 600: qsTr("10分钟"), 3600: qsTr("1小时"), 86400: qsTr("24小时") })

    width: 420
    height: 520
    color: Theme.surface
    flags: Qt.Dialog | (chatWindow && chatWindow.isTopMost ? Qt.WindowStaysOnTopHint : 0)
    title: qsTr("管理记录")

    function load(before) {
        if (!moderation)
            return
        loading = true
        failure = ""
        moderation.requestLog(before)
    }

    function loadMore() {
        if (entries.count > 0)
            load(entries.get(entries.count - 1).id)
    }

    // One line in the window's words: "<actor> <did what> <to whom>".
    function describe(entry) {
        var target = entry.targetNickname !== "" ? entry.targetNickname : entry.target
        var detail = entry.detail || {}
        switch (entry.action) {
        case "mute":
            return detail.until === -1 ? qsTr("永久禁言了 %1").arg(target)
                                       : qsTr("禁言了 %1，至 %2").arg(target).arg(
                                             Qt.formatDateTime(new Date(detail.until * 1000), "MM-dd hh:mm"))
        case "unmute":
            return qsTr("解除了 %1 的禁言").arg(target)
        case "takeback":
            return qsTr("撤回了 %1 的一条消息").arg(target)
        case "cleanup":
            return qsTr("撤回了 %1 最近%2的消息，共%3条").arg(target).arg(windows[detail.within] || "")
                    .arg(detail.count || 0)
        case "role":
            return detail.role === 2 ? qsTr("将 %1 设为管理员").arg(target)
                                     : qsTr("撤销了 %1 的管理员身份").arg(target)
        case "slowmode":
            return detail.seconds > 0 ? qsTr("将慢速模式设为%1秒").arg(detail.seconds) : qsTr("关闭了慢速模式")
        }
        return entry.action
    }

    Component.onCompleted: load("")

    Shortcut {
        sequences: ["Esc", "Ctrl+W"]
        onActivated: logView.close()
    }

    ListModel { id: entries }

    Connections {
        target: logView.moderation
        ignoreUnknownSignals: true
        function onLogPage(page, hasMore) {
            logView.loading = false
            for (var i = 0; i < page.length; ++i)
                entries.append({ "id": page[i].id, "line": logView.describe(page[i]),
                                 "actor": page[i].actorNickname !== "" ? page[i].actorNickname : page[i].actor,
                                 "at": Qt.formatDateTime(new Date(page[i].at * 1000), "yyyy-MM-dd hh:mm:ss") })
            logView.more = hasMore
        }
        function onLogFailed(errorType, code, message) {
            logView.loading = false
            logView.failure = message !== "" ? message : qsTr("加载失败")
        }
    }

    Text {
        id: heading
        x: 20
        y: 16
        text: qsTr("管理记录")
        color: Theme.textTitle
        font.pixelSize: Theme.fontTitle
        font.family: Theme.fontFamily
    }

    ListView {
        id: list
        objectName: "logEntries"
        anchors.fill: parent
        anchors.topMargin: 50
        anchors.bottomMargin: 50
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        clip: true
        model: entries
        spacing: 10
        Accessible.role: Accessible.List
        Accessible.name: qsTr("管理记录")
        delegate: Column {
            width: list.width
            spacing: 2
            Accessible.role: Accessible.ListItem
            Accessible.name: model.at + " " + model.actor + " " + model.line
            Text {
                text: model.at
                color: Theme.textQuiet
                font.pixelSize: Theme.fontCaption
                font.family: Theme.fontFamily
            }
            Text {
                width: parent.width
                text: model.actor + " " + model.line
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textBody
                font.pixelSize: Theme.fontSmall
                font.family: Theme.fontFamily
            }
        }
        Text {
            anchors.centerIn: parent
            visible: list.count === 0 && !logView.loading
            text: logView.failure !== "" ? logView.failure : qsTr("暂无管理记录")
            color: logView.failure !== "" ? Theme.textAlert : Theme.textQuiet
            font.pixelSize: Theme.fontSmall
            font.family: Theme.fontFamily
        }
    }

    Rectangle {
        objectName: "loadMore"
        visible: logView.more
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        width: 120
        height: 26
        radius: 3
        border.color: Theme.outline
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("加载更多")
        Accessible.onPressAction: logView.loadMore()
        Keys.onSpacePressed: logView.loadMore()
        Text {
            anchors.centerIn: parent
            text: qsTr("加载更多")
            color: Theme.textBody
            font.pixelSize: Theme.fontSmall
            font.family: Theme.fontFamily
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            enabled: !logView.loading
            onClicked: logView.loadMore()
        }
    }
}
