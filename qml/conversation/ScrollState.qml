import QtQuick 2.12

// Where the reader is in the conversation and what waits for them: the
// message view's state in one object, which the view and its navigator
// change and the tests read.
QtObject {
    // The reader scrolled away from the newest message: the view keeps
    // their place and counts what arrives.
    property bool isLocked: false
    property int unreadNum: 0
    // The unseen mention: its row (-1 none), its sender, and its message id
    // and archive sequence ("" when not known): found again by id, it can be
    // paged back from the archive once its row is gone from a busy room's
    // bounded rows.
    property int atIndex: -1
    property string sendAtName: ""
    property string atMsgId: ""
    property string atSeq: ""
    readonly property bool mentionWaiting: atIndex >= 0 || atMsgId !== ""
    // Named by the room's mentionReceived, taken by the new-message signal
    // that follows it.
    property var arrivingMention: null
    // A page of history was asked for and has not come.
    property bool isReqHis: false
    property bool isRightMenuShowed: false
    // Pause while reading: while the pointer rests on the list or a
    // message's menu is open, live messages wait outside the list as they
    // do while the reader is scrolled up (the same tip and count), so that
    // a row can be read in a busy room; they come in a moment after the
    // pointer leaves or the menu closes.
    property bool readingPaused: false
    property bool tipShown: false
    // Set while the list moves to its end: the move itself creates rows and
    // so changes the content height again; such a change asks for one more
    // move once this one is done, never for a nested one.
    property bool movingToEnd: false
    property bool endMovedAgain: false
    // Row of the first message that arrived unseen while the window was
    // inactive (-1 none); armed again each time the window loses focus.
    property int unreadDividerRow: -1
    property bool dividerArmed: true
    // The first message that arrived while the window still counted as
    // active, and when (-1 none): should the window turn out to have been
    // left in that moment, that message gets the divider.
    property int lateSeenRow: -1
    property double lateSeenAt: 0
}
