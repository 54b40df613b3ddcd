import QtQuick 2.15

// At each local midnight the rows' time labels are worked out again: a
// label that read as a time of today now needs its date.
Timer {
    id: midnight

    // The chat room that rewrites its labels; none while the view has no room.
    required property QtObject room

    // Milliseconds from `now` to the next local midnight.
    function firstMidnightInterval(now) {
        var midnightToday = new Date(now.getTime())
        midnightToday.setHours(0, 0, 0, 0)
        return 24 * 3600 * 1000 - (now.getTime() - midnightToday.getTime())
    }

    interval: firstMidnightInterval(new Date())
    running: true
    repeat: true
    onTriggered: {
        interval = 24 * 3600 * 1000
        if (midnight.room)
            midnight.room.refreshMsgTime()
    }
}
