#pragma once

#include "im_session.h"
#include "room_archive.h"

#include <QHash>
#include <QJsonArray>
#include <QSslConfiguration>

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
// back with its archive id, an error names the stanza, the time-out passes
// or the connection drops.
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

private:
    struct PendingSend;
    void start(const std::shared_ptr<PendingSend>& send);
    void uploadImages(std::shared_ptr<PendingSend> send, int index);
    void transmit(const std::shared_ptr<PendingSend>& send);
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
};
