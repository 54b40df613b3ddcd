/*
 * Tracks each outgoing group message and take-back from the caller's request to its one
 * completion. send() checks and builds the message, start() files it by stanza id under a single
 * time-out, mentioned users' profiles are fetched, pictures are uploaded one at a time through an
 * HTTP upload slot, and transmit() either hands the stanza to the connection or holds it while the
 * group is rejoined. The room's echo, an error, a time-out, a dropped connection or the archive
 * catch-up (beginCheck/endCheck) then end it through finish(). finish() removes the send from the
 * table, so any later ending of the same send is ignored.
 */
#include "pending_sends.h"

#include "group_rooms.h"
#include "im_codes.h"
#include "iq_channel.h"
#include "message_codec.h"
#include "message_json.h"
#include "outgoing_stanzas.h"
#include "pace_refusal.h"
#include "picture_file.h"
#include "profile_cache.h"
#include "sender_role.h"
#include "service_discovery.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUuid>

#include <QXmppHttpUploadIq.h>

#include <algorithm>

using namespace imsdk;

namespace {

// The elem_type value that marks a picture element; only elements carrying it are uploaded and
// rewritten.
const int kImageElem = 1;

} // namespace

// A send's state for its whole life. It is shared between the table and the callbacks of its
// profile fetch and uploads, so those callbacks still hold it after finish() has removed it.
struct PendingSends::PendingSend
{
    QString groupId;
    QString stanzaId;
    ArchivedMessage message;
    QJsonArray localPaths; // [index, local file] of each uploaded picture
    ImSession::Completion done;
    QTimer* timer = nullptr;
    bool isRetraction = false;
    quint64 target = 0; // a take-back's message
    // Set only once the stanza was handed to the connection; from then on a time-out or a dropped
    // link cannot prove that it failed.
    bool transmitted = false;
    // Waiting for the archive catch-up to decide. Set by a time-out after transmission, by
    // roomLost() or by connectionLost().
    bool unconfirmed = false;
    int checkRun = 0; // the catch-up that answers for it; 0: none yet
    quint64 serial = 0;        // the order the caller made it in
    bool held = false;         // waits for the group to let us in again
    bool lostWithRoom = false; // sent to a room that went away: sent again unless archived
    bool resent = false;       // held for a second try once already
    // The code and text reported if the catch-up does not find the message; overwritten by
    // whichever event made it unconfirmed.
    int failCode = kErrTimeout;
    QString failDesc;
    std::optional<PaceRefusal> paceRefusal; // the room's pace refused it
};

PendingSends::PendingSends(ImSession& session, IqChannel& iq, ServiceDiscovery& services, GroupRooms& rooms,
                           ProfileCache& profiles, QNetworkAccessManager* network, const QSslConfiguration& ssl)
    : session(session), iq(iq), services(services), rooms(rooms), profiles(profiles), network(network), ssl(ssl)
{
}

// Timers are deleted directly here; completions of sends still open are not called.
PendingSends::~PendingSends()
{
    for (const auto& send : qAsConst(sends))
        delete send->timer;
}

// The message as the caller would see it with failed status and no archive id, for endings that
// happen before finish() could build it.
QByteArray PendingSends::failedJson(const PendingSend& send) const
{
    return compactJson(MessageJson::message(send.groupId, send.message, kStatusFailed, session.self, profiles));
}

// Returns kErrInvalidParam synchronously only for refused elements or a non-string cloud value;
// every other outcome, a membership failure included, arrives through done while the call returns
// kOk.
int PendingSends::send(const QString& groupId, const QJsonObject& param, ImSession::Completion done)
{
    auto send = std::make_shared<PendingSend>();
    send->groupId = groupId;
    send->done = std::move(done);
    send->stanzaId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ArchivedMessage& m = send->message;
    m.sender = session.self;
    m.msgId = send->stanzaId;
    // Seconds since the epoch; it is also encoded into the payload by transmit().
    m.clientTime = QDateTime::currentSecsSinceEpoch();
    QString why;
    const QJsonValue cloud = param.value(QLatin1String("message_cloud_custom_str"));
    // cleanElems fills m.elems. An absent cloud value becomes an empty string, and any other
    // non-string value is refused.
    if (!MessageCodec::cleanElems(param.value(QLatin1String("message_elem_array")).toArray(), true, m.elems, &why)
        || !(cloud.isUndefined() || cloud.isString())) {
        session.log("warning", QStringLiteral("send refused: ") + why);
        return kErrInvalidParam;
    }
    m.cloudCustom = cloud.toString();
    // Non-string entries of the mention list are dropped without an error.
    for (const QJsonValue& v : param.value(QLatin1String("message_group_at_user_array")).toArray()) {
        if (v.isString())
            m.atUsers.append(v);
    }
    const auto room = rooms.room(groupId);
    // A group that is not joined is still accepted while it is being rejoined on a live
    // connection; transmit() then holds the send.
    if (!room || (!room->joined && !mayWaitForRejoin(groupId))) {
        // A group we are in but cannot reach while the connection is down is
        // not a lost membership: the caller tells the user something else.
        const bool offline = room && !iq.isConnected();
        session.complete(send->done, offline ? kErrOffline : kErrNotGroupMember,
                         offline ? QStringLiteral("not connected to the IM server")
                                 : QStringLiteral("not a member of the group"),
                         failedJson(*send));
        return kOk;
    }
    // start() comes before the profile fetch so that the time-out also covers the fetch and the
    // uploads.
    start(send);
    // Mentioned members are named in the readable body.
    QStringList mentioned;
    for (const QJsonValue& v : qAsConst(m.atUsers))
        mentioned.append(v.toString());
    // transmit() needs the display names of mentioned users for the readable body, so uploads
    // start only once every such profile is known or found unreadable; force false skips users
    // already cached.
    profiles.ensure(mentioned, false, [this, send] { uploadImages(send, 0); });
    return kOk;
}

// The target id comes from message_unique_id, or from message_seq when that is absent or zero.
int PendingSends::retract(const QString& groupId, const QJsonObject& msg, ImSession::Completion done)
{
    quint64 id = readId(msg.value(QLatin1String("message_unique_id")));
    if (id == 0)
        id = readId(msg.value(QLatin1String("message_seq")));
    if (id == 0)
        return kErrInvalidParam;
    const auto room = rooms.room(groupId);
    const ArchivedMessage* known = room ? room->archive.find(id) : nullptr;
    // The sender in the archived copy, when the room holds the id, wins over the caller's
    // message_sender.
    const QString sender = known ? known->sender : msg.value(QLatin1String("message_sender")).toString();
    if (sender != session.self) {
        session.complete(done, kErrNotAllowed, QStringLiteral("only own messages can be taken back"));
        return kOk;
    }
    // The id is read as microseconds since the epoch: id 1700000000123456 gives sentAt 1700000000,
    // which is then compared with the revoke window in seconds.
    const qint64 sentAt = qint64(id / 1000000);
    if (QDateTime::currentSecsSinceEpoch() - sentAt > session.revokeWindowSeconds) {
        session.complete(done, kErrRevokeTooLate, QStringLiteral("the message is too old to be taken back"));
        return kOk;
    }
    if (!room || (!room->joined && !mayWaitForRejoin(groupId))) {
        session.complete(done, kErrNotGroupMember, QStringLiteral("not a member of the group"));
        return kOk;
    }
    auto send = std::make_shared<PendingSend>();
    send->groupId = groupId;
    send->isRetraction = true;
    send->target = id;
    send->done = std::move(done);
    send->stanzaId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A take-back has no profiles or uploads to wait for and goes straight to transmit(), which
    // may still hold it during a rejoin.
    start(send);
    transmit(send);
    return kOk;
}

bool PendingSends::mayWaitForRejoin(const QString& groupId) const
{
    return iq.isConnected() && rooms.isRejoining(groupId);
}

// Lets transmit() keep later sends behind held ones, so a group's messages go out in the caller's
// order.
bool PendingSends::holdsAny(const QString& groupId) const
{
    return std::any_of(sends.cbegin(), sends.cend(),
                       [&groupId](const auto& send) { return send->groupId == groupId && send->held; });
}

// The time-out lambda looks the send up by stanza id rather than keeping it. A time-out that fires
// after the send has ended only calls finish() again, and finish() ignores ids it does not hold.
void PendingSends::start(const std::shared_ptr<PendingSend>& send)
{
    // Strictly increasing from 1; releaseHeld() sorts on it.
    send->serial = ++sendsMade;
    sends.insert(send->stanzaId, send);
    send->timer = new QTimer(&session);
    send->timer->setSingleShot(true);
    const QString stanzaId = send->stanzaId;
    QObject::connect(send->timer, &QTimer::timeout, &session, [this, stanzaId] {
        const auto send = sends.value(stanzaId);
        // Not transmitted yet (fetching profiles, uploading or held) means it never reached the
        // group, so it fails at once.
        if (!send || !send->transmitted) {
            finish(stanzaId, kErrTimeout, QStringLiteral("no answer from the server"), 0);
            return;
        }
        // It may be in the group all the same: the archive tells.
        send->unconfirmed = true;
        send->failCode = kErrTimeout;
        send->failDesc = QStringLiteral("no answer from the server");
        // Lets the owner start a catch-up of that group's archive.
        if (onUnconfirmed)
            onUnconfirmed(send->groupId);
    });
    // Uploads count against the same time-out as the send itself.
    send->timer->start(session.requestTimeoutMs);
}

// Each upload's completion calls this again with index + 1, and transmit() runs once no picture
// remains. Every step is asynchronous, so the send may have ended between calls.
void PendingSends::uploadImages(std::shared_ptr<PendingSend> send, int index)
{
    if (!sends.contains(send->stanzaId))
        return; // already completed (time-out, lost connection)
    QJsonArray& elems = send->message.elems;
    // Example: for elems [text, image, text, image] starting at 0, this stops at 1; after that
    // upload it goes from 2 to 3, then from 4 to transmit().
    while (index < elems.size() && elems.at(index).toObject().value(QLatin1String("elem_type")).toInt() != kImageElem)
        ++index;
    if (index >= elems.size()) {
        transmit(send);
        return;
    }
    const QString path = elems.at(index).toObject().value(QLatin1String("image_elem_orig_path")).toString();
    // Shared so that the open file lives, through the callbacks' copies, until the PUT body has
    // been read.
    auto file = std::make_shared<QFile>(path);
    // With no known upload service or an unreadable file, the send fails as an invalid parameter.
    if (services.uploadService().isEmpty() || !file->open(QIODevice::ReadOnly)) {
        finish(send->stanzaId, kErrInvalidParam, QStringLiteral("cannot upload ") + path, 0);
        return;
    }
    // The file checked is the one already open, the one that is sent.
    QString mime;
    if (!PictureFile::inspect(file.get(), &mime)) {
        finish(send->stanzaId, kErrNotAPicture, QStringLiteral("not a picture: ") + QFileInfo(path).fileName(), 0);
        return;
    }
    // An HTTP File Upload slot request sized to the file and named after its base name; the answer
    // holds a PUT address and a GET address.
    QXmppHttpUploadRequestIq request;
    request.setType(QXmppIq::Get);
    request.setTo(services.uploadService());
    request.setFileName(QFileInfo(path).fileName());
    request.setSize(file->size());
    request.setContentType(QMimeDatabase().mimeTypeForName(mime));
    iq.send(request, [this, send, index, file, mime](int code, const QDomElement& answer) {
        QXmppHttpUploadSlotIq slot;
        if (code == kOk)
            slot.parse(answer);
        const QUrl put = slot.putUrl();
        const QString get = slot.getUrl().toString(QUrl::FullyEncoded);
        // An error answer keeps its own code; an ok answer without usable addresses is reported as
        // kErrNotAllowed.
        if (code != kOk || !put.isValid() || get.isEmpty()) {
            finish(send->stanzaId, code ? code : kErrNotAllowed, QStringLiteral("no upload slot"), 0);
            return;
        }
        QNetworkRequest request(put);
        request.setSslConfiguration(ssl);
        request.setHeader(QNetworkRequest::ContentTypeHeader, mime);
        // The body is read from the file that inspect() checked and left at its start.
        QNetworkReply* reply = network->put(request, file.get());
        QObject::connect(reply, &QNetworkReply::finished, &session, [this, send, index, file, reply, get] {
            // Deferred because this runs inside the reply's own finished signal.
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Only HTTP 200 or 201 counts as a stored upload.
            if (reply->error() != QNetworkReply::NoError || (status != 200 && status != 201)) {
                finish(send->stanzaId, kErrConnectFailed, QStringLiteral("upload failed: ") + reply->errorString(), 0);
                return;
            }
            // Keeps [index, local path] because the element is replaced just below; finish() uses
            // it to show the local file to the sender again.
            send->localPaths.append(QJsonArray{index, file->fileName()});
            // The server makes no thumbnails: all three sizes name the one file.
            send->message.elems[index] = QJsonObject{{"elem_type", kImageElem},
                                                     {"image_elem_orig_url", get},
                                                     {"image_elem_thumb_url", get},
                                                     {"image_elem_large_url", get}};
            uploadImages(send, index + 1);
        });
    });
}

// Sends only when the group is joined and nothing older is held. Otherwise the send is held for
// releaseHeld(), or fails if the group is neither joined nor being rejoined.
void PendingSends::transmit(const std::shared_ptr<PendingSend>& send)
{
    if (!rooms.isJoined(send->groupId)) {
        if (!rooms.isRejoining(send->groupId)) {
            finish(send->stanzaId, kErrNotGroupMember, QStringLiteral("not a member of the group"), 0);
            return;
        }
        // The time-out keeps running while held; if the rejoin outlasts it, the send fails as
        // never sent.
        send->held = true;
        return;
    }
    // Behind sends still held: they go first.
    if (holdsAny(send->groupId)) {
        send->held = true;
        return;
    }
    const QString roomJid = services.roomJid(send->groupId);
    QString xml;
    if (send->isRetraction) {
        xml = OutgoingStanzas::retraction(roomJid, send->stanzaId, send->target);
    } else {
        const ArchivedMessage& m = send->message;
        const QByteArray payload = MessageCodec::encodePayload(m.elems, m.atUsers, m.cloudCustom, m.clientTime);
        // The limit is checked on the encoded payload, after uploads have replaced pictures by
        // their addresses.
        if (payload.size() > MessageCodec::kMaxPayloadBytes) {
            finish(send->stanzaId, kErrInvalidParam, QStringLiteral("message too large"), 0);
            return;
        }
        xml = OutgoingStanzas::message(roomJid, send->stanzaId, m, payload,
                                       [this](const QString& id) { return profiles.displayName(id); });
    }
    // transmitted is set only on success, so a failed handoff can never be left waiting for the
    // archive.
    if (!iq.sendXml(xml))
        finish(send->stanzaId, kErrConnectionLost, QStringLiteral("connection lost"), 0);
    else
        send->transmitted = true;
}

// The echo must match the stanza id, our own nick and the same group; a matching id from another
// sender or group is not treated as ours.
bool PendingSends::settleEcho(const QString& groupId, const QString& nick, const QDomElement& message,
                              quint64 archiveId)
{
    const QString stanzaId = message.attribute(QStringLiteral("id"));
    const auto pending = sends.value(stanzaId);
    if (!pending || nick != session.self || pending->groupId != groupId)
        return false;
    // The sender sees its own message with the role the others see.
    if (!pending->isRetraction)
        pending->message.cloudCustom =
            SenderRole::withAdminIdentity(pending->message.cloudCustom, SenderRole::fromStanza(message));
    // On kOk, finish() stores the message under archiveId in the room's archive before completing.
    finish(stanzaId, kOk, QString(), archiveId);
    return !pending->isRetraction;
}

// Errors whose id names no open send are ignored.
void PendingSends::settleError(const QDomElement& message)
{
    const QString id = message.attribute(QStringLiteral("id"));
    const auto send = sends.value(id);
    if (!send)
        return;
    send->paceRefusal = PaceRefusal::of(message);
    // A pace refusal's own code wins; otherwise the error's code is read, with kErrNotAllowed as
    // the fallback.
    const int code = send->paceRefusal ? send->paceRefusal->code : IqChannel::errorCode(message, kErrNotAllowed);
    const QString& groupId = send->groupId;
    // Resent at most once: holdForResend() sets resent, so a second stranger refusal ends the
    // send.
    if (code == kErrNotGroupMember && !send->resent && (rooms.isJoined(groupId) || rooms.isRejoining(groupId))) {
        // Refused as from a stranger by a room we believed we were in: it
        // started again without us. The message reached nobody; it goes
        // again once we are back in.
        session.log("warning", QStringLiteral("send %1 refused by %2 as from a non-occupant").arg(id, groupId));
        // Holding first clears transmitted, so PendingSends::roomLost() passes over this send if
        // the room loss reaches it.
        holdForResend(send);
        rooms.roomLost(groupId);
        return;
    }
    finish(id, code, IqChannel::errorText(message), 0);
}

// Puts the send back to its state before transmission, held, and marks it resent so it is never
// held for a resend again.
void PendingSends::holdForResend(const std::shared_ptr<PendingSend>& send)
{
    send->resent = true;
    send->held = true;
    send->transmitted = false;
    send->unconfirmed = false;
    send->lostWithRoom = false;
    send->checkRun = 0;
    // The second try has the time of a send of its own.
    if (send->timer)
        send->timer->start(session.requestTimeoutMs);
}

// Only transmitted sends are touched, and their timers stop so that only the catch-up ends them.
// lostWithRoom is set only on a first try, so a resent message missing from the archive fails
// instead of going a third time.
void PendingSends::roomLost(const QString& groupId)
{
    for (const auto& send : qAsConst(sends)) {
        if (send->groupId != groupId || !send->transmitted)
            continue;
        if (send->timer)
            send->timer->stop();
        send->unconfirmed = true;
        send->checkRun = 0;
        send->lostWithRoom = !send->resent;
        send->failCode = kErrConnectionLost;
        send->failDesc = QStringLiteral("the group went away before answering");
    }
}

// Does nothing unless the group is joined again.
void PendingSends::releaseHeld(const QString& groupId)
{
    if (!rooms.isJoined(groupId))
        return;
    QList<std::shared_ptr<PendingSend>> held;
    for (const auto& send : qAsConst(sends)) {
        if (send->groupId == groupId && send->held)
            held.append(send);
    }
    // Every held flag is cleared before any transmit(), or holdsAny() would hold each released
    // send behind the others.
    std::sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a->serial < b->serial; });
    for (const auto& send : qAsConst(held))
        send->held = false;
    for (const auto& send : qAsConst(held)) {
        // Skips any send that ended while earlier ones were being transmitted.
        if (sends.contains(send->stanzaId))
            transmit(send);
    }
}

// Ids are collected first because finish() removes entries from the table being walked.
void PendingSends::failHeld(const QString& groupId, int code, const QString& desc)
{
    QStringList held;
    for (const auto& send : qAsConst(sends)) {
        if (send->groupId == groupId && send->held)
            held.append(send->stanzaId);
    }
    for (const QString& stanzaId : qAsConst(held))
        finish(stanzaId, code, desc, 0);
}

// take() removes the send, so any later call for the same id returns at once.
void PendingSends::finish(const QString& stanzaId, int code, const QString& desc, quint64 archiveId)
{
    const auto send = sends.take(stanzaId);
    if (!send)
        return;
    if (send->timer)
        send->timer->deleteLater();
    if (send->isRetraction) {
        // For a take-back, kErrNotAllowed is reported as too late, and the completion carries no
        // message JSON.
        session.complete(send->done, code == kErrNotAllowed ? kErrRevokeTooLate : code, desc);
        return;
    }
    // Zero when the send failed.
    send->message.id = archiveId;
    if (code == kOk) {
        if (const auto room = rooms.room(send->groupId))
            room->archive.add(send->message);
    }
    QJsonObject out = MessageJson::message(send->groupId, send->message, code == kOk ? kStatusSent : kStatusFailed,
                                           session.self, profiles);
    // The sender keeps seeing where its pictures came from.
    QJsonArray elems = out.value(QLatin1String("message_elem_array")).toArray();
    // Example: localPaths [[1, "/tmp/a.png"]] puts image_elem_orig_path back on element 1 beside
    // its uploaded addresses.
    for (const QJsonValue& v : qAsConst(send->localPaths)) {
        const int index = v.toArray().at(0).toInt();
        QJsonObject e = elems.at(index).toObject();
        e.insert(QStringLiteral("image_elem_orig_path"), v.toArray().at(1).toString());
        elems[index] = e;
    }
    out.insert(QStringLiteral("message_elem_array"), elems);
    // Present only when a pace refusal was recorded by settleError().
    if (send->paceRefusal) {
        // When the sender may try again, and the room's slow mode if that held it.
        out.insert(QStringLiteral("message_retry_after"), send->paceRefusal->waitSeconds);
        if (send->paceRefusal->code == kErrSlowMode)
            out.insert(QStringLiteral("message_slow_mode_seconds"), send->paceRefusal->slowModeSeconds);
    }
    session.complete(send->done, code, desc, compactJson(out));
}

// Two passes because finish() erases from the table being walked.
void PendingSends::connectionLost(int code, const QString& desc)
{
    QStringList neverSent;
    for (const auto& send : qAsConst(sends)) {
        if (!send->transmitted) {
            neverSent.append(send->stanzaId);
            continue;
        }
        if (send->timer)
            send->timer->stop();
        send->unconfirmed = true;
        send->checkRun = 0;
        send->failCode = code;
        send->failDesc = desc;
    }
    for (const QString& stanzaId : qAsConst(neverSent))
        finish(stanzaId, code, desc, 0);
}

// Each unconfirmed send is claimed by the first run that begins after it; sends already claimed by
// an earlier run stay with that run.
void PendingSends::beginCheck(const QString& groupId, int run)
{
    for (const auto& send : qAsConst(sends)) {
        if (send->groupId == groupId && send->unconfirmed && send->checkRun == 0)
            send->checkRun = run;
    }
}

// Sends that are still open under this run were not settled by the catch-up. Without settle they
// are released (checkRun 0) for the next beginCheck to claim.
void PendingSends::endCheck(const QString& groupId, int run, bool settle)
{
    QStringList missing;
    for (const auto& send : qAsConst(sends)) {
        if (send->groupId != groupId || send->checkRun != run)
            continue;
        if (settle)
            missing.append(send->stanzaId);
        else
            send->checkRun = 0;
    }
    for (const QString& stanzaId : qAsConst(missing)) {
        const auto send = sends.value(stanzaId);
        // A send lost with its room on a first try is held for one resend; every other missing
        // send fails with the code recorded when it became unconfirmed.
        session.log("warning", QStringLiteral("send %1 is not confirmed by the archive of %2").arg(stanzaId, groupId));
        // The room that took it is gone and never archived it: it can only
        // have reached nobody.
        if (send->lostWithRoom)
            holdForResend(send);
        else
            finish(stanzaId, send->failCode, send->failDesc, 0);
    }
}

// std::exchange empties the table first, so any finish() or time-out that arrives later finds
// nothing.
void PendingSends::failAll(int code, const QString& desc)
{
    const auto pending = std::exchange(sends, {});
    for (const auto& send : pending) {
        if (send->timer)
            send->timer->deleteLater();
        if (send->isRetraction)
            session.complete(send->done, code, desc);
        else
            session.complete(send->done, code, desc, failedJson(*send));
    }
}
