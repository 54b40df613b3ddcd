import QtQuick 2.12
import QtGraphicalEffects 1.0
import Velmo 1.0
import "../theme"

// Takes the reader to a quoted or mentioning message and back again, and
// draws the small "back" button. A message above the loaded rows is looked
// for by paging older history in, as scrolling to the top does, until it
// shows up, the history ends or the pages have passed its sequence number.
// The place left is kept as the message at the top of the view and how far
// the view was scrolled past its top, so rows added meanwhile do not move it.
Item {
    id: navigator

    property var view: null
    property var list: null
    property var room: null
    property string seekingMsgId: ""
    property string seekingSeq: ""
    property int seekingMode: ListView.Beginning
    property int pagesRequested: 0
    // {"atEnd": true} or {"msgId", "offset"}; null when there is no way back.
    property var returnPlace: null
    property string highlightMsgId: ""
    readonly property bool seeking: seekingMsgId !== ""
    // The image viewer's step being looked for in older history:
    // {"viewer", "msgId", "imgIndex", "direction", "wasLocked"}; null none.
    property var pictureStep: null
    property int picturePages: 0
    readonly property alias backButton: backButton
    // 3000 messages: beyond that a quote is not worth the wait.
    readonly property int maxPages: 100
    readonly property int highlightMs: 1500

    // The message model's roles read through data().
    readonly property int uniqueIdRole: MessageModel.MsgUniqueIdRole
    readonly property int seqRole: MessageModel.MsgSeqRole
    readonly property int isSelfRole: MessageModel.IsSelfRole

    function rowValue(row, role) {
        var model = view.model
        return model.data(model.index(row, 0), role)
    }

    function rowMsgId(row) {
        return String(rowValue(row, uniqueIdRole))
    }

    function rowSeq(row) {
        return Number(rowValue(row, seqRole))
    }

    function rememberPlace() {
        if (!view.scroll.isLocked && view.viewAtEnd()) {
            returnPlace = { "atEnd": true }
            return
        }
        var row = list.indexAt(list.width / 2, list.contentY + 1)
        var item = row >= 0 ? list.itemAtIndex(row) : null
        returnPlace = item ? { "msgId": rowMsgId(row), "offset": list.contentY - item.y } : { "atEnd": true }
    }

    function putBack(place) {
        var row = place && !place.atEnd ? room.setPosTo(place.msgId) : -1
        if (row < 0) {
            view.returnToBottom()
            return
        }
        // Rows above may change height as they are built: settle twice.
        for (var pass = 0; pass < 2; ++pass) {
            list.positionViewAtIndex(row, ListView.Beginning)
            var item = list.itemAtIndex(row)
            if (item)
                list.contentY = item.y + place.offset
            list.forceLayout()
        }
        view.scroll.isLocked = true
        view.scroll.tipShown = true
        if (view.viewAtEnd())
            view.unlock()
    }

    function goBack() {
        var place = returnPlace
        returnPlace = null
        putBack(place)
    }

    function forget() {
        returnPlace = null
        seekingMsgId = ""
    }

    function show(row, msgId, mode) {
        view.scroll.isLocked = true
        view.scroll.tipShown = true
        list.positionViewAtIndex(row, mode)
        if (view.viewAtEnd())
            view.unlock()
        // Finding a held message brought the held ones in and set the rows
        // following the bottom again; the held view holds them again.
        view.model.followingBottom = !view.scroll.isLocked
        highlightMsgId = msgId
        highlightTimer.restart()
    }

    // `seq` is the quoted message's sequence number, "" when unknown.
    function jumpTo(msgId, seq, mode) {
        if (!seeking)
            rememberPlace()
        var row = room.setPosTo(msgId)
        if (row >= 0) {
            show(row, msgId, mode)
            return
        }
        seekingMsgId = msgId
        seekingSeq = seq || ""
        seekingMode = mode
        pagesRequested = 0
        if (pagedPast() || list.count === 0) {
            notFound()
            return
        }
        // Held, the bounded list lets no row go while pages come in: live
        // messages wait outside it, and the rows paged in stay.
        view.scroll.isLocked = true
        requestPage()
    }

    // The top row is older than the message: it no longer exists.
    function pagedPast() {
        return seekingSeq !== "" && list.count > 0 && rowSeq(0) > 0 && rowSeq(0) < Number(seekingSeq)
    }

    function requestPage() {
        pagesRequested += 1
        view.scroll.isReqHis = true
        room.requestHistoryMsg()
    }

    function notFound() {
        seekingMsgId = ""
        view.scroll.isReqHis = false
        view.showToast(qsTr("无法定位到原消息"), 3000)
        var place = returnPlace
        returnPlace = null
        putBack(place)
    }

    // Steps `viewer` (the image viewer) from picture `imgIndex` of message
    // `msgId` in `direction` (1 next, -1 previous); the viewer gets the
    // answer through showStep(info), "msgId" -1 at the end of the pictures.
    // A message whose row was let go, and pictures older than the rows, are
    // paged back from the history as a quote is, the list held meanwhile.
    function stepPicture(viewer, msgId, imgIndex, direction) {
        if (pictureStep !== null)
            return
        var info = room.imgPreInfo(msgId, imgIndex, direction)
        var rowGone = !view.model.contains(msgId)
        if (String(info["msgId"]) !== "-1" || (!rowGone && direction !== -1) || seeking || list.count === 0) {
            viewer.showStep(info)
            return
        }
        pictureStep = { "viewer": viewer, "msgId": msgId, "imgIndex": imgIndex, "direction": direction,
                        "wasLocked": view.scroll.isLocked }
        picturePages = 0
        view.scroll.isLocked = true
        requestPicturePage()
    }

    function requestPicturePage() {
        picturePages += 1
        view.scroll.isReqHis = true
        room.requestHistoryMsg()
    }

    function pictureFound(info) {
        var step = pictureStep
        pictureStep = null
        view.scroll.isReqHis = false
        if (!step.wasLocked)
            view.unlock()
        if (step.viewer)
            step.viewer.showStep(info)
    }

    function retryPictureStep() {
        var step = pictureStep
        var info = room.imgPreInfo(step.msgId, step.imgIndex, step.direction)
        var found = String(info["msgId"]) !== "-1"
        var atNewestPicture = step.direction === 1 && view.model.contains(step.msgId)
        if (found || atNewestPicture || picturePages >= maxPages)
            pictureFound(info)
        else
            requestPicturePage()
    }

    // A history page arrived; false when no search is under way.
    function pageArrived(count) {
        if (pictureStep !== null) {
            if (count === 0)
                pictureFound({ "msgId": -1 })
            else
                pictureTimer.restart()
            return true
        }
        if (!seeking)
            return false
        if (count === 0) {
            notFound()
            return true
        }
        foundTimer.restart()
        return true
    }

    // A history request brought no page; false when no search is under
    // way. A quote or mention looked for is given up as not found, and the
    // reader is put back. A picture step ends where it is: the viewer stays
    // on its picture (the pictures did not end) and may step again.
    function pageFailed() {
        if (pictureStep !== null) {
            var step = pictureStep
            pictureStep = null
            view.scroll.isReqHis = false
            if (!step.wasLocked)
                view.unlock()
            return true
        }
        if (!seeking)
            return false
        notFound()
        return true
    }

    Timer {
        id: foundTimer
        // Rows of the page get their places first.
        interval: 1
        onTriggered: {
            var row = navigator.room.setPosTo(navigator.seekingMsgId)
            if (row >= 0) {
                var msgId = navigator.seekingMsgId
                navigator.seekingMsgId = ""
                navigator.view.scroll.isReqHis = false
                navigator.show(row, msgId, navigator.seekingMode)
            } else if (navigator.pagedPast() || navigator.pagesRequested >= navigator.maxPages) {
                navigator.notFound()
            } else {
                navigator.requestPage()
            }
        }
    }

    Timer {
        id: pictureTimer
        // Rows of the page get their places first.
        interval: 1
        onTriggered: navigator.retryPictureStep()
    }

    Timer {
        id: highlightTimer
        interval: navigator.highlightMs
        onTriggered: navigator.highlightMsgId = ""
    }

    Item {
        id: backButton
        objectName: "backToPlace"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 14
        anchors.bottomMargin: 14 + 34 + 8
        width: backLabel.implicitWidth + 32
        height: 30
        visible: navigator.returnPlace !== null && !navigator.seeking
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("返回原位置")
        Accessible.onPressAction: navigator.goBack()

        RectangularGlow {
            anchors.fill: backBox
            glowRadius: 3
            spread: 0.1
            color: Theme.shadowTip
            cornerRadius: 5
        }
        Rectangle {
            id: backBox
            anchors.fill: parent
            color: Theme.surface
            radius: 3
            border.color: Theme.frameBorder
        }
        SvgImage {
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 10
            rotation: 180
            source: "qrc:/images/msg_tips_down.svg"
        }
        Text {
            id: backLabel
            x: 22
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("返回")
            font.pixelSize: Theme.fontSmall
            font.family: Theme.fontFamily
            color: Theme.textAlert
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: navigator.goBack()
        }
    }
}
