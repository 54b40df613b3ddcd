#pragma once

#include "im_session.h"
#include "room_archive.h"

#include <QHash>
#include <QJsonArray>
#include <QSslConfiguration>

#include <functional>
#include <memory>

class GroupRooms;
class IqChannel;
class ProfileCache;
class QNetworkAccessManager;
class QTimer;
class ServiceDiscovery;

// Messages and take-backs on their way to a group. Both travel the same
// way: a stanza id, one time-out for everything the send does (picture
// uploads included), and one completion, given when the room's copy comes
// back with its archive id, an error names the stanza, or it is known that
// the stanza never reached the group.
//
// A stanza already handed to the connection may have reached the group even
// when its copy never came back (the connection dropped, the server stalled):
// such a send is "unconfirmed" and ends only once the room's archive has
// been read past it (RoomCatchUp): found there, it was sent; not found, it
// failed. A send that never left fails at once.
//
// A group being entered again (after a reconnect, or after the room dropped
// us) holds its sends, shown as sending, until the room has let us in again
// and caught up; they then leave in the order they were made. A message the
// room refused as from a stranger, or one sent to a room that went away with
// its server node and is not in the archive after the rejoin, never reached
// the group: it is held and sent again the same way, once.
class PendingSends
{
public:
    PendingSends(ImSession& session, IqChannel& iq, ServiceDiscovery& services, GroupRooms& rooms,
                 ProfileCache& profiles, QNetworkAccessManager* network, const QSslConfiguration& ssl);
    ~PendingSends();

    // The synchronous return codes are the C interface's.
    int send(const QString& groupId, const QJsonObject& param, ImSession::Completion done);
    int retract(const QString& groupId, const QJsonObject& message, ImSession::Completion done);

    // The room's copy of a message of ours (matched by stanza id). True when
    // it settled a send, which then needs no other handling; a take-back's
    // copy is settled and still read as a take-back.
    bool settleEcho(const QString& groupId, const QString& nick, const QDomElement& message, quint64 archiveId);
    // An error answering one of our stanzas.
    void settleError(const QDomElement& message);
    void failAll(int code, const QString& desc);
    // The connection dropped: sends not yet transmitted fail, the others
    // wait, unconfirmed, for the archive.
    void connectionLost(int code, const QString& desc);
    // The room dropped us (GroupRooms::onRoomLost): what it has not answered
    // for waits, unconfirmed, for the archive after the rejoin.
    void roomLost(const QString& groupId);
    // The rejoin and its catch-up are done: held sends leave, oldest first.
    void releaseHeld(const QString& groupId);
    // The rejoin failed: held sends end with its code.
    void failHeld(const QString& groupId, int code, const QString& desc);

    // Called when sends of a group became unconfirmed while connected.
    std::function<void(const QString& groupId)> onUnconfirmed;
    // A catch-up numbered `run` starts reading the archive of groupId: it
    // will answer for every send of the group unconfirmed until now.
    void beginCheck(const QString& groupId, int run);
    // The catch-up `run` ended. settle: the sends it answers for and did
    // not find fail (the archive was read to its end, or there is no reading
    // it at all); otherwise they wait for the next catch-up.
    void endCheck(const QString& groupId, int run, bool settle);

private:
    struct PendingSend;
    void start(const std::shared_ptr<PendingSend>& send);
    void uploadImages(std::shared_ptr<PendingSend> send, int index);
    void transmit(const std::shared_ptr<PendingSend>& send);
    bool mayWaitForRejoin(const QString& groupId) const;
    bool holdsAny(const QString& groupId) const;
    void holdForResend(const std::shared_ptr<PendingSend>& send);
    void finish(const QString& stanzaId, int code, const QString& desc, quint64 archiveId);
    QByteArray failedJson(const PendingSend& send) const;

    ImSession& session;
    IqChannel& iq;
    ServiceDiscovery& services;
    GroupRooms& rooms;
    ProfileCache& profiles;
    QNetworkAccessManager* network;
    const QSslConfiguration& ssl;
    QHash<QString, std::shared_ptr<PendingSend>> sends;
    quint64 sendsMade = 0; // orders held sends
};
