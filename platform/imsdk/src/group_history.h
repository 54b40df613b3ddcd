#pragma once

#include "group_message_reader.h"
#include "im_session.h"

#include <QHash>

#include <functional>
#include <memory>

class GroupRooms;
class QXmppResultSetQuery;
class IqChannel;
class ProfileCache;
class ServiceDiscovery;

// A group's history from the room's archive (MAM, XEP-0313), read newest
// first in pages and kept in the room's RoomArchive, so that paging back
// and take-backs are answered from what was read.
class GroupHistory
{
public:
    GroupHistory(ImSession& session, IqChannel& iq, ServiceDiscovery& services, GroupRooms& rooms,
                 ProfileCache& profiles);

    // The C interface's history request; the synchronous return code.
    int getMessages(const QString& groupId, const QJsonObject& param, ImSession::Completion done);
    // Reads the one archived message with archive id `id`; found() gets it,
    // or nothing when the archive has no such message.
    void lookup(const QString& groupId, quint64 id, std::function<void(const ArchivedMessage&)> found);

    // The archive id of the group's newest message: id 0 when the archive
    // is empty; code non-zero when the archive did not answer.
    void newestId(const QString& groupId, std::function<void(int code, quint64 id)> done);
    // Reads the archive forwards from just after `after` (0: from the start),
    // page after page, handing each archived message stanza to onMessage in
    // order; done(code) once the newest was read or a page failed.
    using ArchivedHandler = std::function<void(const QDomElement& message, quint64 id)>;
    void readAfter(const QString& groupId, quint64 after, ArchivedHandler onMessage,
                   std::function<void(int code)> done);

    // A <result xmlns="urn:xmpp:mam:2"/> of one of our queries.
    void handleResult(const QDomElement& result);
    // The one reading of an archived result: the forwarded message and its archive id.
    GroupStanza readResult(const QString& groupId, const QDomElement& result) const;

private:
    using ResultHandler = std::function<void(const QDomElement& result)>;
    // One backwards page of at most `max` results before `before` (empty: the newest).
    void queryPage(const QString& groupId, const QString& before, int max, ResultHandler onResult,
                   std::function<void(int code, const QDomElement& fin)> done);
    void query(const QString& groupId, const QXmppResultSetQuery& page, ResultHandler onResult,
               std::function<void(int code, const QDomElement& fin)> done);
    void scan(const QString& groupId, quint64 anchor, bool inclusive, int count, ImSession::Completion done);
    void reply(const QString& groupId, quint64 anchor, bool inclusive, int count, const ImSession::Completion& done);

    ImSession& session;
    IqChannel& iq;
    ServiceDiscovery& services;
    GroupRooms& rooms;
    ProfileCache& profiles;
    QHash<QString, ResultHandler> queries; // by query id
};
