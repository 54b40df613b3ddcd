#pragma once

#include "im_session.h"

class GroupHistory;
class GroupRooms;
class IncomingMessages;
class IqChannel;
class PendingSends;
struct GroupRoom;

// What a room missed while its member was away. After a rejoin (or when a
// send's copy is overdue) the room's archive is read forwards from the newest
// message the room has seen; each archived message is handled as if it had
// come live, so the caller gets what it missed in order and nothing twice,
// and sends whose copy never came back are settled: found, sent; not found,
// failed. Live messages arriving meanwhile wait and follow.
class RoomCatchUp
{
public:
    RoomCatchUp(ImSession& session, IqChannel& iq, GroupRooms& rooms, GroupHistory& history,
                IncomingMessages& incoming, PendingSends& sends);

    // The server confirmed a join of groupId.
    void joined(const QString& groupId, bool rejoined);
    // Reads what groupId missed (again, once a running read ends).
    void start(const QString& groupId);
    // The room could not be joined again after a reconnect. Nothing comes
    // live from it, yet the sends it left unconfirmed end: the archive is
    // read once for them (found, sent; not found, failed), and when it
    // cannot be read they fail. Only a rejoin that went unanswered while the
    // connection dropped again leaves them to the next rejoin; a room that
    // refused us is not joined again, so its sends end now.
    // Sends held for the rejoin end with its code.
    void rejoinFailed(const QString& groupId, int code, bool refused);

private:
    // Learns the newest archive id of a room joined for the first time.
    void seed(const QString& groupId);
    void read(const QString& groupId);
    quint64 readFrom(const GroupRoom& room) const;
    void finish(const QString& groupId, int run, int code);
    void retryLater(const QString& groupId, int run, int code);

    ImSession& session;
    IqChannel& iq;
    GroupRooms& rooms;
    GroupHistory& history;
    IncomingMessages& incoming;
    PendingSends& sends;
};
