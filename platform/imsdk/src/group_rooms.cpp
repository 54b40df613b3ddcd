#include "group_rooms.h"

#include "im_codes.h"
#include "iq_channel.h"
#include "message_json.h"
#include "profile_cache.h"
#include "service_discovery.h"
#include "xml_stanza.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegExp>
#include <QTimer>

#include <QXmppDataForm.h>
#include <QXmppDiscoveryIq.h>
#include <QXmppMucIq.h>
#include <QXmppPresence.h>

#include <algorithm>

using namespace imsdk;

namespace {

const char* const kNsMuc = "http://jabber.org/protocol/muc";
const int kMemberPageSize = 100;
const int kJoinTimeoutMs = 10000;
const int kMaxGroupIdChars = 256;
const int kMaxSubjectChars = 4096;
// How long the info read in a room answers for itself (its figures told by
// the room meanwhile): the room's name, notice and picture change rarely,
// and a notice lost on the way is put right by the next read.
const int kInfoRefreshMs = 30000;
// Below this many users in the room its info is read every time: asking is
// cheap there, and the number is exact at once after a join.
const int kHeldInfoFromOnline = 100;
const int kSelfPresenceStatus = 110;
// The room sent us out because the service (here: the node running it) shut down.
const int kRemovedBySystemShutdown = 332;

} // namespace

GroupRooms::GroupRooms(ImSession& session, IqChannel& iq, ServiceDiscovery& services, ProfileCache& profiles)
    : session(session), iq(iq), services(services), profiles(profiles)
{
}

std::shared_ptr<GroupRoom> GroupRooms::ensure(const QString& groupId)
{
    auto& room = rooms[groupId];
    if (!room) {
        room = std::make_shared<GroupRoom>();
        room->id = groupId;
    }
    return room;
}

bool GroupRooms::isJoined(const QString& groupId) const
{
    const auto r = room(groupId);
    return r && r->joined;
}

bool GroupRooms::isRejoining(const QString& groupId) const
{
    const auto r = room(groupId);
    return r && !r->joined && r->rejoinTimer;
}

void GroupRooms::sendJoinPresence(const QString& groupId, const QString& hello)
{
    // QXmppMucRoom::join asks for the room's recent history, which would
    // arrive as live messages; our join asks for none (history is read from
    // the archive) and carries the caller's greeting.
    iq.sendXml(
        QStringLiteral("<presence to='%1/%2'><x xmlns='%3'><history maxstanzas='0'/></x><status>%4</status></presence>")
            .arg(XmlStanza::escape(services.roomJid(groupId)), XmlStanza::escape(session.self), kNsMuc,
                 XmlStanza::escape(hello)));
}

int GroupRooms::join(const QString& groupId, const QString& hello, ImSession::Completion done)
{
    if (groupId.isEmpty() || groupId.size() > kMaxGroupIdChars
        || groupId.contains(QRegExp(QStringLiteral("[@/\\s<>&'\"]"))))
        return kErrInvalidParam;
    if (!iq.isConnected()) {
        // Between two connections nothing can be sent (the join would only
        // time out). A room entered before is entered again by the next
        // connection, and catches up then.
        session.complete(done, kErrConnectionLost, QStringLiteral("connection lost"));
        return kOk;
    }
    const auto room = ensure(groupId);
    if (room->joined) {
        session.complete(done, kErrAlreadyMember, QStringLiteral("already a member of the group"));
        return kOk;
    }
    if (room->joinDone)
        return kErrInvalidParam;
    room->hello = hello;
    room->joinDone = std::move(done);
    room->joinTimer = new QTimer(&session);
    room->joinTimer->setSingleShot(true);
    QObject::connect(room->joinTimer, &QTimer::timeout, &session,
                     [this, groupId] { finishJoin(groupId, kErrTimeout, QStringLiteral("no answer to the join")); });
    room->joinTimer->start(std::min(session.requestTimeoutMs, kJoinTimeoutMs));
    sendJoinPresence(groupId, hello);
    return kOk;
}

void GroupRooms::finishJoin(const QString& groupId, int code, const QString& desc)
{
    const auto room = rooms.value(groupId);
    if (!room)
        return;
    if (room->joinTimer) {
        room->joinTimer->deleteLater();
        room->joinTimer = nullptr;
    }
    ImSession::Completion done = std::exchange(room->joinDone, nullptr);
    if (code != kOk) {
        room->wanted = false;
        if (!room->joined)
            rooms.remove(groupId);
    }
    if (done)
        session.complete(done, code, desc);
}

int GroupRooms::quit(const QString& groupId, ImSession::Completion done)
{
    const auto room = rooms.take(groupId);
    if (room)
        delete std::exchange(room->rejoinTimer, nullptr);
    if (!room || (!room->joined && !room->joinDone)) {
        session.complete(done, kErrNotGroupMember, QStringLiteral("not a member of the group"));
        return kOk;
    }
    if (room->joinDone) {
        delete room->joinTimer;
        session.complete(room->joinDone, kErrConnectionLost, QStringLiteral("group left"));
    }
    QXmppPresence leave(QXmppPresence::Unavailable);
    leave.setTo(services.roomJid(groupId) + QLatin1Char('/') + session.self);
    iq.sendStanza(leave);
    session.complete(done, kOk, QString());
    return kOk;
}

void GroupRooms::handlePresence(const QDomElement& element)
{
    QXmppPresence presence;
    presence.parse(element);
    const QString groupId = localOf(presence.from());
    const QString nick = resourceOf(presence.from());
    const auto room = rooms.value(groupId);
    if (!room || nick.isEmpty())
        return;
    if (presence.type() == QXmppPresence::Error) {
        const int code = IqChannel::errorCode(element, kErrNotGroupMember);
        if (nick == session.self && room->joinDone)
            finishJoin(groupId, code, IqChannel::errorText(element));
        else if (nick == session.self && room->rejoinTimer)
            finishRejoin(groupId, code, true);
        return;
    }
    const bool isSelf = presence.mucStatusCodes().contains(kSelfPresenceStatus) || nick == session.self;
    if (presence.type() == QXmppPresence::Unavailable) {
        room->occupants.remove(nick);
        if (isSelf && room->joined && presence.mucStatusCodes().contains(kRemovedBySystemShutdown)) {
            roomLost(groupId);
        } else if (isSelf) {
            room->joined = false;
            room->archive.invalidate();
        }
        return;
    }
    auto& occupant = room->occupants[nick];
    if (occupant.since == 0)
        occupant.since = QDateTime::currentSecsSinceEpoch();
    const QXmppMucItem item = presence.mucItem();
    occupant.affiliation = QXmppMucItem::affiliationToString(item.affiliation());
    occupant.role = QXmppMucItem::roleToString(item.role());
    if (isSelf && !room->joined) {
        room->joined = true;
        room->wanted = true;
        const bool rejoined = std::exchange(room->everJoined, true);
        if (room->joinTime == 0)
            room->joinTime = occupant.since;
        finishJoin(groupId, kOk, QString());
        finishRejoin(groupId, kOk, false);
        if (onJoined)
            onJoined(groupId, rejoined);
    }
}

void GroupRooms::setSubject(const QString& groupId, const QString& subject)
{
    if (const auto r = rooms.value(groupId)) {
        r->subject = subject.left(kMaxSubjectChars);
        // The notice is part of the info: the next answer reads it afresh.
        r->infoAge.invalidate();
    }
}

void GroupRooms::takeFigures(const QString& groupId, const QDomElement& figures)
{
    const auto r = rooms.value(groupId);
    if (r && r->joined && r->infoAge.isValid())
        r->info = MessageJson::withRoster(r->info, GroupRoster::fromQuery(figures));
}

// A rejoin has the time-out of a join: a room that stays silent must not
// keep the sends it left unconfirmed waiting for ever.
void GroupRooms::rejoinWanted()
{
    for (const auto& room : qAsConst(rooms)) {
        if (room->wanted)
            rejoin(*room);
    }
}

void GroupRooms::rejoin(GroupRoom& room)
{
    if (!room.rejoinTimer) {
        room.rejoinTimer = new QTimer(&session);
        room.rejoinTimer->setSingleShot(true);
        const QString groupId = room.id;
        QObject::connect(room.rejoinTimer, &QTimer::timeout, &session,
                         [this, groupId] { finishRejoin(groupId, kErrTimeout, false); });
    }
    room.rejoinTimer->start(std::min(session.requestTimeoutMs, kJoinTimeoutMs));
    sendJoinPresence(room.id, room.hello);
}

void GroupRooms::roomLost(const QString& groupId)
{
    const auto room = rooms.value(groupId);
    if (!room || !room->joined)
        return;
    session.log("warning", QStringLiteral("%1 no longer counts us as an occupant: entering again").arg(groupId));
    room->joined = false;
    forgetPresence(*room);
    if (onRoomLost)
        onRoomLost(groupId);
    if (room->wanted && iq.isConnected())
        rejoin(*room);
}

void GroupRooms::forgetPresence(GroupRoom& room)
{
    room.occupants.clear();
    room.archive.invalidate();
    // What was held is read again from the archive after the rejoin.
    room.catchingUp = false;
    room.catchUpAgain = false;
    room.heldLive.clear();
    // Out of the room, no notice tells of changes.
    room.infoAge.invalidate();
}

void GroupRooms::finishRejoin(const QString& groupId, int code, bool refused)
{
    const auto room = rooms.value(groupId);
    if (!room || !room->rejoinTimer)
        return;
    room->rejoinTimer->deleteLater();
    room->rejoinTimer = nullptr;
    if (code == kOk)
        return;
    session.log("warning", QStringLiteral("rejoining %1 failed: %2").arg(groupId).arg(code));
    // A room that refused us is not asked again at the next reconnect.
    if (refused)
        room->wanted = false;
    if (onRejoinFailed)
        onRejoinFailed(groupId, code, refused);
}

void GroupRooms::connectionLost()
{
    for (auto& room : rooms) {
        room->joined = false;
        // The next connection asks again, with a time-out of its own.
        if (room->rejoinTimer) {
            room->rejoinTimer->deleteLater();
            room->rejoinTimer = nullptr;
        }
        forgetPresence(*room);
    }
}

void GroupRooms::clear()
{
    for (auto& room : rooms)
        delete std::exchange(room->rejoinTimer, nullptr);
    rooms.clear();
}

void GroupRooms::failJoins(int code, const QString& desc)
{
    for (auto& room : rooms) {
        if (room->joinDone) {
            delete room->joinTimer;
            room->joinTimer = nullptr;
            session.complete(std::exchange(room->joinDone, nullptr), code, desc);
        }
    }
}

void GroupRooms::fetchRoster(const QString& groupId, int after, int limit, const QStringList& only,
                             RosterHandler handler)
{
    // The member list with join times and mutes is the server's own query
    // (see group_roster.h); MUC has no such list. The server answers a page
    // at a time: a live stream's group has thousands of members.
    QString named;
    for (const QString& id : only.mid(0, kMemberPageSize))
        named += QStringLiteral("<member user='%1'/>").arg(XmlStanza::escape(id));
    iq.query(session.domain,
             QStringLiteral("<query xmlns='%1' room='%2' %3 limit='%4'>%5</query>")
                 .arg(GroupRoster::kNamespace, XmlStanza::escape(services.roomJid(groupId)))
                 .arg(after > 0 ? QStringLiteral("after='%1'").arg(after) : QStringLiteral("offset='0'"))
                 .arg(limit)
                 .arg(named),
             [handler](int code, const QDomElement& answer) {
                 if (code != kOk) {
                     handler(IqChannel::errorCode(answer, code),
                             answer.isNull() ? QStringLiteral("no answer") : IqChannel::errorText(answer), {});
                     return;
                 }
                 handler(kOk, QString(), GroupRoster::fromQuery(childElement(answer, "query", GroupRoster::kNamespace)));
             });
}

void GroupRooms::getMembers(const QJsonObject& param, ImSession::Completion done)
{
    const QString groupId = param.value(QLatin1String("group_get_members_info_list_param_group_id")).toString();
    // The next sequence is the server's cursor from the previous page, 0 for the first.
    const int after = std::max(0, param.value(QLatin1String("group_get_members_info_list_param_next_seq")).toInt());
    if (!isJoined(groupId)) {
        session.complete(done, kErrNotGroupMember, QStringLiteral("not a member of the group"));
        return;
    }
    const QJsonValue filter = param.value(QLatin1String("group_get_members_info_list_param_identifier_array"));
    QStringList wanted;
    for (const QJsonValue& v : filter.toArray())
        wanted.append(v.toString());
    if (filter.isArray() && wanted.isEmpty()) {
        session.complete(done, kOk, QString(), compactJson(MessageJson::memberPage(0, {})));
        return;
    }
    // Each page is the server's: members and mutes change between pages.
    fetchRoster(groupId, filter.isArray() ? 0 : after, kMemberPageSize, wanted,
                [this, groupId, done](int code, const QString& desc, const GroupRoster& roster) {
        if (code != kOk) {
            session.complete(done, code, desc);
            return;
        }
        const QList<GroupRoster::Member> page = roster.members();
        const int next = roster.nextCursor();
        QStringList ids;
        for (const auto& m : page)
            ids.append(m.userId);
        profiles.ensure(ids, false, [this, groupId, page, next, done] {
            QJsonArray members;
            for (const auto& m : page)
                members.append(MessageJson::member(groupId, m, profiles));
            session.complete(done, kOk, QString(), compactJson(MessageJson::memberPage(next, members)));
        });
    });
}

QJsonObject GroupRooms::publicInfo(const QString& groupId, const QDomElement& answer) const
{
    QXmppDiscoveryIq disco;
    disco.parse(answer);
    MessageJson::GroupFacts facts;
    const auto identities = disco.identities();
    facts.name = identities.isEmpty() ? QString() : identities.first().name();
    const QXmppDataForm form = disco.form();
    for (const QXmppDataForm::Field& f : form.fields()) {
        const QString var = f.key();
        const QString value = f.value().toString();
        if (var == QLatin1String("muc#roominfo_description"))
            facts.named.insert(QStringLiteral("introduction"), value);
        else if (var == QLatin1String("muc#roominfo_subject"))
            facts.named.insert(QStringLiteral("notification"), value);
        else if (var == QLatin1String("muc#roominfo_occupants"))
            facts.occupants = value.toInt();
        else if (var == QLatin1String("muc#roominfo_avatarhash") || var == QLatin1String("muc#roominfo_logo"))
            facts.named.insert(QStringLiteral("face_url"), value);
    }
    // A member hears the notice as it changes; the service info may lag.
    const auto r = room(groupId);
    if (r && r->joined && !r->subject.isEmpty())
        facts.named.insert(QStringLiteral("notification"), r->subject);
    return MessageJson::groupInfo(groupId, facts);
}

void GroupRooms::keepInfo(const QString& groupId, const QJsonObject& info)
{
    const auto r = rooms.value(groupId);
    if (!r || !r->joined)
        return;
    r->info = info;
    r->infoAge.start();
}

void GroupRooms::getInfo(const QStringList& ids, ImSession::Completion done)
{
    auto results = std::make_shared<QVector<QJsonObject>>(ids.size());
    auto remaining = std::make_shared<int>(ids.size() + 1);
    auto finishOne = [this, results, remaining, done] {
        if (--*remaining > 0)
            return;
        QJsonArray out;
        for (const QJsonObject& r : qAsConst(*results))
            out.append(r);
        session.complete(done, kOk, QString(), compactJson(out));
    };
    for (int i = 0; i < ids.size(); ++i) {
        const QString groupId = ids.at(i);
        // In a big room, its notices keep the figures current: the window's
        // frequent question is answered here, and the server is asked only
        // once a refresh.
        const auto held = room(groupId);
        if (held && held->joined && held->infoAge.isValid() && held->infoAge.elapsed() < kInfoRefreshMs
            && held->info.value(QLatin1String("group_detial_info_online_member_num")).toInt() >= kHeldInfoFromOnline) {
            (*results)[i] = MessageJson::withGroupInfo(MessageJson::groupInfoResult(kOk, QString()), held->info);
            finishOne();
            continue;
        }
        QXmppDiscoveryIq request = ServiceDiscovery::infoRequest(services.roomJid(groupId));
        iq.send(request, [this, groupId, i, results, finishOne](int code, const QDomElement& answer) {
            QJsonObject& result = (*results)[i];
            result = MessageJson::groupInfoResult(code, code ? IqChannel::errorText(answer) : QString());
            if (code != kOk) {
                finishOne();
                return;
            }
            result = MessageJson::withGroupInfo(result, publicInfo(groupId, answer));
            // Counts, owner and the group-wide mute come from the member list,
            // which only members may read; others keep the public figures.
            fetchRoster(groupId, 0, 0, {}, [this, groupId, i, results, finishOne](int c, const QString&,
                                                                              const GroupRoster& roster) {
                if (c == kOk) {
                    QJsonObject& result = (*results)[i];
                    result = MessageJson::withGroupInfo(result,
                                                        MessageJson::withRoster(MessageJson::groupInfoOf(result), roster));
                    keepInfo(groupId, MessageJson::groupInfoOf(result));
                }
                finishOne();
            });
        });
    }
    finishOne();
}
