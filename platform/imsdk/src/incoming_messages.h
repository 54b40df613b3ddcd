#pragma once

#include "im_session.h"
#include "room_archive.h"

#include <QList>

class GroupHistory;
class GroupRooms;
class PendingSends;
class ProfileCache;
class ServiceDiscovery;

// Group messages as the server delivers them: archived results go to the
// history, errors and copies of our own stanzas to the pending sends,
// subjects to the room; everything else is read (GroupMessageReader) and
// delivered in order to the caller, or applied as a take-back.
class IncomingMessages
{
public:
    IncomingMessages(ImSession& session, ServiceDiscovery& services, GroupRooms& rooms, PendingSends& sends,
                     GroupHistory& history, ProfileCache& profiles);

    // A message stanza from the group service.
    void handle(const QDomElement& message);
    // A message the archive holds, read after a rejoin: handled as if it had
    // come live, unless it was already.
    void handleArchived(const QString& groupId, const QDomElement& message, quint64 archiveId);
    // Handles the live messages held while the room was catching up.
    void releaseHeld(const QString& groupId);

private:
    void handleLive(const QString& groupId, const QString& nick, const QDomElement& message);
    void accept(const QString& groupId, const QString& nick, const QDomElement& message, quint64 archiveId);
    void deliver(const QString& groupId, const ArchivedMessage& m);
    void pumpDeliveries();
    void applyRetraction(const QString& groupId, quint64 target, const QString& by, quint64 at);
    void announceRevoke(const QString& groupId, const ArchivedMessage& m);

    ImSession& session;
    ServiceDiscovery& services;
    GroupRooms& rooms;
    PendingSends& sends;
    GroupHistory& history;
    ProfileCache& profiles;
    // Messages and take-backs in the order they are handed over: a message
    // waits for its sender's profile, and whatever came after waits with it.
    struct Delivery
    {
        QString groupId;
        ArchivedMessage message;
        bool revoke = false; // a take-back of `message`
    };
    QList<Delivery> deliveries;
};
