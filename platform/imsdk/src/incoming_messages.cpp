/*
 * Routes each message stanza from the group service. Archive query results go to GroupHistory,
 * errors to PendingSends, bare-room figures and subject changes to GroupRooms, and other group
 * messages from rooms GroupRooms holds go through a duplicate check keyed on archive id. Live
 * messages are dropped while the room is not joined and held while it catches up; releaseHeld
 * replays them through handle. An accepted message is first offered to PendingSends as an echo of
 * our own send, and otherwise read by GroupMessageReader as a message, a take-back or an ignored
 * stanza. Messages and take-backs share one queue that waits on ProfileCache for unknown senders,
 * so the caller sees them in arrival order.
 */
#include "incoming_messages.h"

#include "group_history.h"
#include "group_message_reader.h"
#include "group_rooms.h"
#include "im_codes.h"
#include "message_json.h"
#include "pending_sends.h"
#include "profile_cache.h"
#include "service_discovery.h"

#include <QJsonArray>

#include <utility>

using namespace imsdk;

namespace {

const char* const kNsMam = "urn:xmpp:mam:2";
const int kTipsElem = 5;

bool isTip(const ArchivedMessage& m)
{
    // A tip is a message with exactly one element whose elem_type is kTipsElem. It is announced as
    // a tip and also delivered as an ordinary message.
    return m.elems.size() == 1 && m.elems.at(0).toObject().value(QLatin1String("elem_type")).toInt() == kTipsElem;
}

} // namespace

IncomingMessages::IncomingMessages(ImSession& session, ServiceDiscovery& services, GroupRooms& rooms,
                                   PendingSends& sends, GroupHistory& history, ProfileCache& profiles)
    : session(session), services(services), rooms(rooms), sends(sends), history(history), profiles(profiles)
{
}

void IncomingMessages::handle(const QDomElement& message)
{
    // An archive result wrapper is recognised before its type or sender is looked at.
    const QDomElement result = childElement(message, "result", kNsMam);
    if (!result.isNull()) {
        history.handleResult(result);
        return;
    }
    const QString from = message.attribute(QStringLiteral("from"));
    const QString groupId = localOf(from);
    const QString type = message.attribute(QStringLiteral("type"));
    // Errors are handled before the room check, so an error about a group GroupRooms does not hold
    // still reaches the pending sends.
    if (type == QLatin1String("error")) {
        sends.settleError(message);
        return;
    }
    if (type == QLatin1String("headline")) {
        const QDomElement figures = childElement(message, "figures", GroupRoster::kNamespace);
        // Figures are taken only when the sender has no resource, meaning they come from the room
        // itself rather than from an occupant's nick.
        if (!figures.isNull() && resourceOf(from).isEmpty())
            rooms.takeFigures(groupId, figures);
        return;
    }
    // Any other type, or a group GroupRooms does not hold, is dropped.
    if (type != QLatin1String("groupchat") || !rooms.room(groupId))
        return;
    const QDomElement subject = childElement(message, "subject");
    // A subject without a body is a subject change. A subject that comes with a body goes on as an
    // ordinary message.
    if (!subject.isNull() && childElement(message, "body").isNull()) {
        rooms.setSubject(groupId, subject.text());
        return;
    }
    handleLive(groupId, resourceOf(from), message);
}

void IncomingMessages::handleLive(const QString& groupId, const QString& nick, const QDomElement& message)
{
    const quint64 archiveId = GroupMessageReader::archiveIdOf(message, services.roomJid(groupId));
    // Without an archive id the message cannot be checked for duplicates or ordered, so it is
    // dropped.
    if (archiveId == 0) {
        session.log("warning", QStringLiteral("message without archive id in %1 dropped").arg(groupId));
        return;
    }
    const auto room = rooms.room(groupId);
    // The room exists here because handle checked it before calling.
    if (!room->joined) {
        // Still routed to the connection that was cut, until the group
        // notices: it is read from the archive after the rejoin.
        return;
    }
    if (room->catchingUp) {
        // Held messages keep their order, and releaseHeld sends them back through handle, where
        // those already read from the archive are dropped as duplicates.
        room->heldLive.append(message);
        return;
    }
    accept(groupId, nick, message, archiveId);
}

void IncomingMessages::handleArchived(const QString& groupId, const QDomElement& message, quint64 archiveId)
{
    // Archived messages skip the joined and catching-up checks and go straight to the duplicate
    // check.
    if (rooms.room(groupId))
        accept(groupId, resourceOf(message.attribute(QStringLiteral("from"))), message, archiveId);
}

void IncomingMessages::releaseHeld(const QString& groupId)
{
    const auto room = rooms.room(groupId);
    if (!room)
        return;
    // The list is emptied before the replay, so a message held again during the replay goes into a
    // fresh list rather than the one being iterated.
    const QList<QDomElement> held = std::exchange(room->heldLive, {});
    for (const QDomElement& message : held)
        handle(message);
}

void IncomingMessages::accept(const QString& groupId, const QString& nick, const QDomElement& message,
                              quint64 archiveId)
{
    // Archive ids grow with every message of the room: one at or below the
    // newest seen was delivered already (live, or read after a rejoin).
    const auto room = rooms.room(groupId);
    // With newestSeen 40, ids 38 and 40 are dropped, and 41 is accepted and becomes the new
    // newestSeen. The mark moves before settleEcho, so our own echoes advance it too.
    if (archiveId <= room->newestSeen)
        return;
    room->newestSeen = archiveId;
    room->newestKnown = true;
    if (sends.settleEcho(groupId, nick, message, archiveId))
        return;
    const GroupStanza s = GroupMessageReader::read(message, groupId, nick, archiveId, services.trustedSenders());
    switch (s.kind) {
    case GroupStanza::Kind::Retraction:
        applyRetraction(groupId, s.target, nick, archiveId);
        return;
    case GroupStanza::Kind::Ignored:
        if (!s.why.isEmpty())
            session.log("info", QStringLiteral("message from %1 in %2: %3").arg(nick, groupId, s.why));
        return;
    case GroupStanza::Kind::Message:
        break;
    }
    // The message is stored in the room archive before anything is announced, so a later take-back
    // of it finds it there.
    room->archive.add(s.message);
    if (isTip(s.message))
        session.notify(session.onTips, compactJson(QJsonArray{s.message.elems.at(0)}));
    deliver(groupId, s.message);
}

void IncomingMessages::deliver(const QString& groupId, const ArchivedMessage& m)
{
    deliveries.append({groupId, m, false});
    pumpDeliveries();
}

void IncomingMessages::pumpDeliveries()
{
    // Deliveries keep their order: a message waits for its sender's profile,
    // and every later one (or take-back) waits with it.
    QJsonArray batch;
    while (!deliveries.isEmpty()) {
        const Delivery& head = deliveries.first();
        // A take-back first flushes the batch built so far. The queue [m1, m2, revoke m1, m3]
        // gives onNewMessages [m1, m2], then onRevoked [m1], then onNewMessages [m3].
        if (head.revoke) {
            if (!batch.isEmpty())
                session.notify(session.onNewMessages, compactJson(std::exchange(batch, {})));
            session.notify(session.onRevoked,
                           compactJson(QJsonArray{MessageJson::revokeLocator(head.groupId, head.message, session.self)}));
            deliveries.removeFirst();
            continue;
        }
        // An unknown sender stops the queue until ProfileCache answers, and the answer restarts
        // the pump. Messages with an empty sender never wait.
        if (!head.message.sender.isEmpty() && !profiles.isKnown(head.message.sender)) {
            profiles.ensure({head.message.sender}, false, [this] { pumpDeliveries(); });
            break;
        }
        batch.append(MessageJson::message(head.groupId, head.message, kStatusSent, session.self, profiles));
        deliveries.removeFirst();
    }
    if (!batch.isEmpty())
        session.notify(session.onNewMessages, compactJson(batch));
}

void IncomingMessages::applyRetraction(const QString& groupId, quint64 target, const QString& by, quint64 at)
{
    const auto room = rooms.room(groupId);
    if (!room)
        return;
    // The take-back is recorded before the lookup, so isRevoked can take it into account once the
    // target message is found.
    room->archive.addRetraction(target, by, at);
    if (const ArchivedMessage* known = room->archive.find(target)) {
        // isRevoked weighs the trusted senders and the revoke window. A take-back it rejects is
        // only logged.
        if (room->archive.isRevoked(*known, services.trustedSenders(), session.revokeWindowSeconds))
            announceRevoke(groupId, *known);
        else
            session.log("warning", QStringLiteral("take-back of %1 by %2 in %3 ignored").arg(target).arg(by, groupId));
        return;
    }
    // Not seen here: read it from the archive to learn who wrote it.
    history.lookup(groupId, target, [this, groupId](const ArchivedMessage& found) {
        const auto r = rooms.room(groupId);
        if (!r)
            return;
        r->archive.add(found);
        if (r->archive.isRevoked(found, services.trustedSenders(), session.revokeWindowSeconds))
            announceRevoke(groupId, found);
    });
}

void IncomingMessages::announceRevoke(const QString& groupId, const ArchivedMessage& m)
{
    // After the messages still on their way, the taken-back one perhaps among them.
    deliveries.append({groupId, m, true});
    pumpDeliveries();
}
