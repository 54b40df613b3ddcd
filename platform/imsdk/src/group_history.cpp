/*
 * Answers a group's history requests from the room's RoomArchive, filling it from the room's
 * message archive over IqChannel. query tags each request with a fresh UUID and registers a result
 * handler under it. Result stanzas reach that handler through handleResult until the final iq
 * answer removes it and runs done; results arriving later are ignored. scan answers from the
 * archive when its covered range suffices, and otherwise reads one more page backwards and scans
 * again. reply then builds the JSON once the senders' profiles are ready, and lookup, newestId and
 * readAfter reuse the same query path.
 */
#include "group_history.h"

#include "group_rooms.h"
#include "im_codes.h"
#include "iq_channel.h"
#include "message_json.h"
#include "profile_cache.h"
#include "service_discovery.h"

#include <QJsonArray>
#include <QUuid>

#include <QXmppMamIq.h>
#include <QXmppResultSet.h>

#include <algorithm>

using namespace imsdk;

namespace {

const char* const kNsForward = "urn:xmpp:forward:0";
// One archive read asks for this many messages at most: a member back after
// a long gap pages through it instead of asking for everything at once, and
// the IM server lowers a larger <max/> to its own cap anyway.
const int kMamPage = 100;
const int kDefaultCount = 20;
const int kMaxCount = 1000;

} // namespace

GroupHistory::GroupHistory(ImSession& session, IqChannel& iq, ServiceDiscovery& services, GroupRooms& rooms,
                           ProfileCache& profiles)
    : session(session), iq(iq), services(services), rooms(rooms), profiles(profiles)
{
}

void GroupHistory::handleResult(const QDomElement& result)
{
    // An unknown query id yields an empty function, so results of finished or foreign queries are
    // ignored.
    const auto handler = queries.value(result.attribute(QStringLiteral("queryid")));
    if (handler)
        handler(result);
}

GroupStanza GroupHistory::readResult(const QString& groupId, const QDomElement& result) const
{
    const QDomElement inner = childElement(childElement(result, "forwarded", kNsForward), "message");
    return GroupMessageReader::read(inner, groupId, resourceOf(inner.attribute(QStringLiteral("from"))),
                                    result.attribute(QStringLiteral("id")).toULongLong(), services.trustedSenders());
}

void GroupHistory::queryPage(const QString& groupId, const QString& before, int max, ResultHandler onResult,
                             std::function<void(int code, const QDomElement& fin)> done)
{
    QXmppResultSetQuery page;
    page.setMax(max);
    // An empty <before/> asks for the newest page.
    page.setBefore(before.isNull() ? QStringLiteral("") : before);
    query(groupId, page, std::move(onResult), std::move(done));
}

void GroupHistory::query(const QString& groupId, const QXmppResultSetQuery& page, ResultHandler onResult,
                         std::function<void(int code, const QDomElement& fin)> done)
{
    const QString queryId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    queries.insert(queryId, std::move(onResult));
    QXmppMamQueryIq query;
    query.setType(QXmppIq::Set);
    query.setTo(services.roomJid(groupId));
    query.setQueryId(queryId);
    query.setResultSetQuery(page);
    iq.send(query, [this, queryId, done](int code, const QDomElement& answer) {
        queries.remove(queryId);
        done(code, answer);
    });
}

int GroupHistory::getMessages(const QString& groupId, const QJsonObject& param, ImSession::Completion done)
{
    int count = param.value(QLatin1String("msg_getmsglist_param_count")).toInt();
    // The count defaults when it is missing or not positive and is capped: -5 gives 20, and 5000
    // gives 1000.
    count = std::clamp(count <= 0 ? kDefaultCount : count, 1, kMaxCount);
    quint64 anchor = 0;
    bool inclusive = false;
    const QJsonValue last = param.value(QLatin1String("msg_getmsglist_param_last_msg"));
    if (last.isObject()) {
        // message_seq is tried first, and message_unique_id only when that reads as 0; either way
        // inclusive stays false.
        anchor = readId(last.toObject().value(QLatin1String("message_seq")));
        if (anchor == 0)
            anchor = readId(last.toObject().value(QLatin1String("message_unique_id")));
    } else if (param.contains(QLatin1String("msg_getmsglist_param_last_msg_seq"))) {
        anchor = readId(param.value(QLatin1String("msg_getmsglist_param_last_msg_seq")));
        // Given as a sequence number, the anchor is inclusive. A sequence of 0 is answered with an
        // empty array without touching the archive.
        inclusive = true;
        if (anchor == 0) {
            session.complete(done, kOk, QString(), "[]");
            return kOk;
        }
    }
    rooms.ensure(groupId);
    scan(groupId, anchor, inclusive, count, std::move(done));
    return kOk;
}

void GroupHistory::scan(const QString& groupId, quint64 anchor, bool inclusive, int count, ImSession::Completion done)
{
    const auto room = rooms.room(groupId);
    // A group not in rooms, or one left while a page was being read, ends the request with
    // kErrNotGroupMember.
    if (!room) {
        session.complete(done, kErrNotGroupMember, QStringLiteral("group left"));
        return;
    }
    RoomArchive& archive = room->archive;
    // Enough when the answer lies entirely inside the covered range.
    const QList<ArchivedMessage> answer = archive.below(anchor, inclusive, count);
    // With count 20 and 20 messages found, a last id of 500 is enough when oldestCovered is 480
    // but not when it is 520; an invalid archive always reads again.
    const bool enough = archive.isValid()
                        && (archive.isComplete()
                            || (answer.size() == count && answer.last().id >= archive.oldestCovered()));
    if (enough) {
        reply(groupId, anchor, inclusive, count, done);
        return;
    }
    // Read one more page backwards from what is covered.
    auto page = std::make_shared<QList<GroupStanza>>();
    // An invalid archive starts over from the newest page, since a null before becomes an empty
    // <before/> in queryPage.
    const QString before = archive.isValid() ? QString::number(archive.oldestCovered()) : QString();
    queryPage(
        groupId, before, kMamPage,
        [this, groupId, page](const QDomElement& result) { page->append(readResult(groupId, result)); },
        [this, groupId, anchor, inclusive, count, done, page](int code, const QDomElement& answer) {
            // The room is looked up again because it may have been left while the page was in
            // flight.
            const auto r = rooms.room(groupId);
            if (code != kOk || !r) {
                session.complete(done, code ? code : kErrNotGroupMember, IqChannel::errorText(answer));
                return;
            }
            quint64 oldest = 0;
            for (const GroupStanza& s : qAsConst(*page)) {
                const quint64 id = s.message.id;
                // Results whose id did not parse are neither stored nor counted towards the
                // covered range.
                if (id == 0)
                    continue;
                oldest = oldest == 0 ? id : std::min(oldest, id);
                if (s.kind == GroupStanza::Kind::Retraction)
                    r->archive.addRetraction(s.target, s.message.sender, id);
                else if (s.kind == GroupStanza::Kind::Message)
                    r->archive.add(s.message);
            }
            QXmppMamResultIq fin;
            fin.parse(answer);
            // Only the server knows whether the page was its last: it may
            // hand out fewer than asked (its own page cap).
            const bool reachedStart = fin.complete() || page->isEmpty();
            // Stanzas came back, but none had a usable id and the server did not say it was done,
            // so coverage has nothing to extend to; the request fails instead of asking for the
            // same page again.
            if (oldest == 0 && !reachedStart) {
                session.complete(done, kErrNotAllowed, QStringLiteral("archive answered without messages"));
                return;
            }
            r->archive.extendCoverage(oldest, reachedStart);
            // Each round adds at most one page of kMamPage messages, and it repeats until the
            // archive covers the answer or a read fails.
            scan(groupId, anchor, inclusive, count, done);
        });
}

void GroupHistory::reply(const QString& groupId, quint64 anchor, bool inclusive, int count,
                         const ImSession::Completion& done)
{
    const auto room = rooms.room(groupId);
    const QList<ArchivedMessage> list = room->archive.below(anchor, inclusive, count);
    QStringList senders;
    for (const ArchivedMessage& m : list)
        senders.append(m.sender);
    // Without a live session the archive cannot hear of later take-backs.
    if (!room->joined)
        room->archive.invalidate();
    profiles.ensure(senders, false, [this, groupId, list, done] {
        // The room is looked up again after the profile wait; if it is gone, no message is
        // reported as revoked.
        const auto r = rooms.room(groupId);
        QJsonArray out;
        for (const ArchivedMessage& m : list) {
            const bool revoked =
                r && r->archive.isRevoked(m, services.trustedSenders(), session.revokeWindowSeconds);
            out.append(MessageJson::message(groupId, m, revoked ? kStatusRevoked : kStatusSent, session.self, profiles));
        }
        session.complete(done, kOk, QString(), compactJson(out));
    });
}

void GroupHistory::lookup(const QString& groupId, quint64 id, std::function<void(const ArchivedMessage&)> found)
{
    // The archive has no lookup by id; the page of one before id + 1 is it.
    auto hit = std::make_shared<ArchivedMessage>();
    queryPage(
        groupId, QString::number(id + 1), 1,
        [this, groupId, hit](const QDomElement& result) {
            const GroupStanza s = readResult(groupId, result);
            if (s.kind == GroupStanza::Kind::Message)
                *hit = s.message;
        },
        [hit, id, found](int, const QDomElement&) {
            if (hit->id == id)
                found(*hit);
        });
}

void GroupHistory::newestId(const QString& groupId, std::function<void(int code, quint64 id)> done)
{
    // This is the largest id among the results; with no results it stays 0, which is what an empty
    // archive reports.
    auto newest = std::make_shared<quint64>(0);
    queryPage(
        groupId, QString(), 1,
        [newest](const QDomElement& result) {
            *newest = std::max(*newest, result.attribute(QStringLiteral("id")).toULongLong());
        },
        [newest, done](int code, const QDomElement&) { done(code, *newest); });
}

void GroupHistory::readAfter(const QString& groupId, quint64 after, ArchivedHandler onMessage,
                             std::function<void(int code)> done)
{
    QXmppResultSetQuery page;
    page.setMax(kMamPage);
    if (after != 0)
        page.setAfter(QString::number(after));
    auto last = std::make_shared<quint64>(after);
    auto count = std::make_shared<int>(0);
    query(
        groupId, page,
        [onMessage, last, count](const QDomElement& result) {
            const quint64 id = result.attribute(QStringLiteral("id")).toULongLong();
            ++*count;
            // Out-of-order or repeated ids are counted but skipped, so onMessage sees strictly
            // increasing ids.
            if (id <= *last)
                return; // an archive answering out of order is not trusted twice
            *last = id;
            onMessage(childElement(childElement(result, "forwarded", kNsForward), "message"), id);
        },
        [this, groupId, onMessage, done, last, count](int code, const QDomElement& answer) {
            if (code != kOk) {
                done(code);
                return;
            }
            QXmppMamResultIq fin;
            fin.parse(answer);
            // A page the server marks complete, or one with no results at all, ends the read;
            // otherwise the next page starts after the highest id handed out.
            if (fin.complete() || *count == 0) {
                done(kOk);
                return;
            }
            readAfter(groupId, *last, onMessage, done);
        });
}
