/*
 * Reads what a group room missed after a rejoin and settles the sends whose copy never came back.
 * joined() either learns the archive's newest id (first join) or starts a catch-up (rejoin).
 * start() marks the room as catching up, and read() bumps catchUpRun, opens a send check under
 * that run and reads the archive forward from readFrom(); archived messages reach IncomingMessages
 * only while that run is current. finish() closes the check, releases held live messages and
 * sends, and starts once more if asked meanwhile; a failed read is retried by retryLater().
 * rejoinFailed() reads the archive once, only to settle sends.
 */
#include "room_catch_up.h"

#include "group_history.h"
#include "group_rooms.h"
#include "im_codes.h"
#include "incoming_messages.h"
#include "iq_channel.h"
#include "pending_sends.h"

#include <QTimer>

#include <algorithm>

using namespace imsdk;

namespace {

// A read that failed while still connected (a stalled server) is tried again
// after this long.
const int kRetryDelayMs = 1000;
// Archive ids count microseconds while a room's joinTime counts seconds; readFrom() converts
// between them.
const quint64 kMicrosecondsPerSecond = 1000000;

} // namespace

RoomCatchUp::RoomCatchUp(ImSession& session, IqChannel& iq, GroupRooms& rooms, GroupHistory& history,
                         IncomingMessages& incoming, PendingSends& sends)
    : session(session), iq(iq), rooms(rooms), history(history), incoming(incoming), sends(sends)
{
}

void RoomCatchUp::joined(const QString& groupId, bool rejoined)
{
    if (rejoined)
        start(groupId);
    else
        seed(groupId);
}

void RoomCatchUp::seed(const QString& groupId)
{
    history.newestId(groupId, [this, groupId](int code, quint64 id) {
        // The room may have gone while the request was out, so it is looked up again here.
        const auto room = rooms.room(groupId);
        if (code != kOk || !room)
            return;
        // std::max keeps an id already seen live from being lowered by this answer.
        room->newestSeen = std::max(room->newestSeen, id);
        room->newestKnown = true;
    });
}

void RoomCatchUp::start(const QString& groupId)
{
    const auto room = rooms.room(groupId);
    if (!room || !room->joined)
        return; // the rejoin starts it
    // A read is already running, so only a flag is set; finish() starts one more read after a
    // successful end, which keeps two reads of one room from overlapping.
    if (room->catchingUp) {
        room->catchUpAgain = true;
        return;
    }
    room->catchingUp = true;
    read(groupId);
}

void RoomCatchUp::read(const QString& groupId)
{
    const auto room = rooms.room(groupId);
    // Every read gets a new run number; callbacks carrying an older run are ignored, so a
    // superseded or abandoned read can neither deliver messages nor finish the check.
    const int run = ++room->catchUpRun;
    sends.beginCheck(groupId, run);
    const quint64 after = readFrom(*room);
    session.log("info", QStringLiteral("reading what %1 missed after %2").arg(groupId).arg(after));
    history.readAfter(
        groupId, after,
        [this, groupId, run](const QDomElement& message, quint64 id) {
            const auto r = rooms.room(groupId);
            // A stale run or a catch-up that was dropped no longer hands messages on.
            if (r && r->catchUpRun == run && r->catchingUp)
                incoming.handleArchived(groupId, message, id);
        },
        [this, groupId, run](int code) { finish(groupId, run, code); });
}

// Joined too briefly to have learnt the newest id: the first join's time
// (this machine's clock) is the best floor there is.
quint64 RoomCatchUp::readFrom(const GroupRoom& room) const
{
    // With joinTime 100 and no newest id learnt, the read starts after archive id 100000000; a
    // negative joinTime is clamped to 0.
    return room.newestKnown ? room.newestSeen : quint64(std::max<qint64>(room.joinTime, 0)) * kMicrosecondsPerSecond;
}

void RoomCatchUp::rejoinFailed(const QString& groupId, int code, bool refused)
{
    const auto room = rooms.room(groupId);
    if (!room)
        return;
    const QString why = QStringLiteral("the group could not be entered again");
    sends.failHeld(groupId, code, why);
    // Clearing catchingUp and bumping the run makes any catch-up read still in flight ignored from
    // here on.
    room->catchingUp = false;
    const int run = ++room->catchUpRun;
    sends.beginCheck(groupId, run);
    session.log("info", QStringLiteral("settling the sends of %1 without a rejoin").arg(groupId));
    history.readAfter(
        groupId, readFrom(*room),
        [this, groupId, run](const QDomElement& message, quint64 id) {
            const auto r = rooms.room(groupId);
            // Unlike read(), there is no catchingUp check here, because catchingUp was just
            // cleared for this room.
            if (r && r->catchUpRun == run)
                incoming.handleArchived(groupId, message, id);
        },
        [this, groupId, run, refused, code, why](int readCode) {
            const auto r = rooms.room(groupId);
            if (!r || r->catchUpRun != run)
                return;
            // The sends are left for the next rejoin only when the read failed, the room did not
            // refuse and the connection is down; a failed read while still connected, or in a
            // refused room, ends them now.
            const bool waitForRejoin = readCode != kOk && !refused && !iq.isConnected();
            sends.endCheck(groupId, run, !waitForRejoin);
            // What the archive showed had reached nobody ends with the rejoin.
            sends.failHeld(groupId, code, why);
        });
}

void RoomCatchUp::finish(const QString& groupId, int run, int code)
{
    const auto room = rooms.room(groupId);
    if (!room || room->catchUpRun != run)
        return;
    // A failed read, or one whose catch-up was dropped meanwhile, closes the check without
    // settling; only a catch-up that is still running is tried again.
    if (!room->catchingUp || code != kOk) {
        sends.endCheck(groupId, run, false);
        if (room->catchingUp)
            retryLater(groupId, run, code);
        return; // else the connection dropped meanwhile: the rejoin reads again
    }
    // Archived messages have all been handled, so the held live ones are released only now and
    // follow in order.
    sends.endCheck(groupId, run, true);
    room->catchingUp = false;
    incoming.releaseHeld(groupId);
    sends.releaseHeld(groupId);
    // The flag is cleared before start() so that start() finds no running catch-up and begins a
    // fresh read.
    if (std::exchange(room->catchUpAgain, false))
        start(groupId);
}

void RoomCatchUp::retryLater(const QString& groupId, int run, int code)
{
    // Live messages keep waiting: releasing them would skip what was missed.
    session.log("warning", QStringLiteral("reading what %1 missed failed: %2").arg(groupId).arg(code));
    // The timer is tied to the session, so the callback does not run once the session is gone.
    QTimer::singleShot(kRetryDelayMs, &session, [this, groupId, run] {
        const auto r = rooms.room(groupId);
        if (!r || r->catchUpRun != run || !r->catchingUp)
            return;
        // Still connected and joined: read again under a new run. Otherwise the catch-up is given
        // up and held live messages are released so they are not stuck; a later rejoin starts a
        // new read.
        if (iq.isConnected() && r->joined) {
            read(groupId);
            return;
        }
        r->catchingUp = false;
        incoming.releaseHeld(groupId);
    });
}
