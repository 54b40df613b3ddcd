import QtQuick 2.12

// The room's MemberModeration as the documents see it: what they asked for
// is kept in lists the tests read, and the answers are the signals a test
// raises. facts() and recentMessages() answer from the test's own data.
QtObject {
    property var cleanUps: []
    property var logRequests: []
    property var olderRequests: []
    // The slow modes asked for, in seconds.
    property var slowModesAsked: []
    property var messagesOf: ({})
    // Changed in place: like the room's, the answer of facts() changes
    // without any property the card could bind to.
    property var memberList: ({ "muteUntil": 0 })
    signal factsChanged(string uid)
    signal cleanUpFinished(int errorType, int code, string message, int count)
    signal logPage(var entries, bool more)
    signal logFailed(int errorType, int code, string message)
    signal olderMessages(string uid, var messages, bool more)
    signal olderMessagesFailed(string uid, int errorType, int code, string message)
    signal slowModeFinished(int errorType, int code, string message, int seconds)
    function facts(uid) {
        return uid === "muted1" ? { "known": true, "joinTime": 1765000000, "muteUntil": -1 }
                                : { "known": true, "joinTime": 1765000000, "muteUntil": memberList.muteUntil }
    }
    function recentMessages(uid, max) { return (messagesOf[uid] || []).slice(0, max) }
    function cleanUp(uid, seconds) { cleanUps.push({ "uid": uid, "seconds": seconds }) }
    function requestLog(before) { logRequests.push(before) }
    function requestOlderMessages(uid, before) { olderRequests.push({ "uid": uid, "before": before }) }
    function setSlowMode(seconds) { slowModesAsked.push(seconds) }
}
