/*
 * Drives many bare XMPP clients into one multi-user room and counts what each one receives. Each
 * CrowdMember owns a QXmppClient whose signal handlers count groupchat messages, tips, figures
 * notices and other occupants' presences, and set its joined, refused and failed flags. RoomCrowd
 * creates the members, connects them, sends their joins in batches, and polls those counters with
 * QTest::qWaitFor until a condition holds or the time runs out. Members must be connected before
 * joinAll, and only joined members are counted by allReceived.
 */
#include "room_crowd.h"

#include "ejabberd_fixture.h"

#include <QElapsedTimer>
#include <QSslCertificate>
#include <QTest>

#include <QXmppConfiguration.h>
#include <QXmppMessage.h>
#include <QXmppPresence.h>

#include <algorithm>

namespace {

// Namespaces matched against the xmlns attribute of message extensions.
const char* const kNsTips = "urn:velmo:tips:0";
const char* const kNsMembers = "urn:velmo:members:0";
// The MUC status code that marks a presence as the receiver's own, used to tell its own join or
// leave from another occupant's.
const int kSelfPresence = 110;

// True when any extension is a tips element in the tips namespace; the tag name and the namespace
// must both match.
bool carriesTip(const QXmppMessage& m)
{
    const auto extensions = m.extensions();
    return std::any_of(extensions.cbegin(), extensions.cend(), [](const QXmppElement& e) {
        return e.tagName() == QLatin1String("tips") && e.attribute("xmlns") == QLatin1String(kNsTips);
    });
}

// The online number in the room's figures notice, or -1.
int pushedOnline(const QXmppMessage& m)
{
    // The first matching figures element wins. A non-numeric online attribute gives 0 through
    // toInt, not -1.
    for (const QXmppElement& e : m.extensions()) {
        if (e.tagName() == QLatin1String("figures") && e.attribute("xmlns") == QLatin1String(kNsMembers))
            return e.attribute("online").toInt();
    }
    return -1;
}

} // namespace

CrowdMember::CrowdMember(const EjabberdFixture& server, const QString& userId, const QString& roomJid)
    : userId(userId), roomJid(roomJid), server(server)
{
    connect(&client, &QXmppClient::messageReceived, this, [this](const QXmppMessage& m) {
        // Headlines from the bare room address carry the figures notice. Only those with an online
        // number are counted, and no headline reaches the message counts.
        if (m.type() == QXmppMessage::Headline && m.from() == this->roomJid) {
            const int online = pushedOnline(m);
            if (online >= 0) {
                pushedOnlineNumber = online;
                ++figuresNotices;
            }
            return;
        }
        // The room's subject comes without a body.
        if (m.type() != QXmppMessage::GroupChat || !m.from().startsWith(this->roomJid) || m.body().isEmpty())
            return;
        // Counts per id rather than a set, so a message delivered twice shows as 2.
        ++messages[m.id()];
        if (carriesTip(m))
            ++tips[m.id()];
    });
    connect(&client, &QXmppClient::presenceReceived, this, [this](const QXmppPresence& p) {
        if (!p.from().startsWith(this->roomJid + '/'))
            return;
        const QString nick = p.from().section('/', 1);
        // The order of the checks matters: an error about its own nick means refused, a status-110
        // presence sets joined from its availability (so its own unavailable presence clears it),
        // and only then are other nicks counted.
        if (p.type() == QXmppPresence::Error && nick == this->userId)
            refused = true;
        else if (p.mucStatusCodes().contains(kSelfPresence))
            joined = p.type() == QXmppPresence::Available;
        else if (nick != this->userId)
            ++othersPresences[nick];
    });
    // Any client error sets failed, which joinAll accepts as an answer so that a broken connection
    // does not stall the batch.
    connect(&client, &QXmppClient::error, this, [this](QXmppClient::Error) { failed = true; });
}

void CrowdMember::connectToServer()
{
    QXmppConfiguration config;
    config.setUser(userId);
    config.setDomain(server.domain());
    config.setResource("crowd");
    // The password is a token the fixture mints for this user.
    config.setPassword(server.mintJwt(userId, 1800));
    config.setHost(server.host());
    config.setPort(server.c2sPort());
    config.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    // TLS is required and the server certificate is checked against the fixture's CA.
    // Auto-reconnect is off, so a dropped connection stays visible as disconnected.
    config.setIgnoreSslErrors(false);
    config.setCaCertificates(QSslCertificate::fromPath(server.caFile()));
    config.setAutoReconnectionEnabled(false);
    client.connectToServer(config);
}

void CrowdMember::sendJoin()
{
    QXmppPresence presence;
    // The nick is the user id, which the presence handler compares to tell its own presences from
    // others'.
    presence.setTo(roomJid + '/' + userId);
    presence.setMucSupported(true);
    client.sendPacket(presence);
}

void CrowdMember::say(const QString& id, const QString& body)
{
    QXmppMessage message(QString(), roomJid, body);
    message.setType(QXmppMessage::GroupChat);
    // The id is set by the caller so that every receiver counts the message under the same key.
    message.setId(id);
    client.sendPacket(message);
}

void CrowdMember::leave()
{
    // Leaves by disconnecting. No self-presence follows a disconnect, so joined is cleared here.
    client.disconnectFromServer();
    joined = false;
}

RoomCrowd::RoomCrowd(const EjabberdFixture& server, const QString& roomJid) : server(server), roomJid(roomJid)
{
}

bool RoomCrowd::waitFor(const std::function<bool()>& done, int timeoutMs) const
{
    return QTest::qWaitFor(done, timeoutMs);
}

// Appends to the crowd, so a second call adds more members next to the first ones.
bool RoomCrowd::connectAll(const QStringList& userIds, int timeoutMs)
{
    for (const QString& id : userIds) {
        crowd.push_back(std::make_unique<CrowdMember>(server, id, roomJid));
        crowd.back()->connectToServer();
    }
    return waitFor([this] {
        return std::all_of(crowd.cbegin(), crowd.cend(), [](const auto& m) { return m->client.isConnected(); });
    }, timeoutMs);
}

bool RoomCrowd::joinAll(int perBatch, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // The timeout covers all batches together: each wait gets whatever remains of timeoutMs, and
    // at least 1 ms. For example, 303 members at 50 per batch make 7 batches, the last one of 3.
    for (size_t from = 0; from < crowd.size(); from += size_t(perBatch)) {
        const size_t to = std::min(crowd.size(), from + size_t(perBatch));
        for (size_t i = from; i < to; ++i)
            crowd[i]->sendJoin();
        const bool answered = waitFor([&] {
            return std::all_of(crowd.begin() + long(from), crowd.begin() + long(to),
                               [](const auto& m) { return m->joined || m->refused || m->failed; });
        }, int(std::max<qint64>(1, timeoutMs - elapsed.elapsed())));
        if (!answered)
            return false;
    }
    // After every batch has answered, this succeeds only when no member is left unjoined; failed
    // members count as unjoined too.
    return refusedJoins().isEmpty();
}

bool RoomCrowd::allReceived(const QString& messageId, int timeoutMs) const
{
    // Only members marked joined are awaited. A member that has dropped its connection is tagged
    // so that the warning tells a loss from a delay.
    const auto missing = [&] {
        QStringList out;
        for (const auto& m : crowd) {
            if (m->joined && !m->messages.contains(messageId))
                out.append(m->userId + (m->client.isConnected() ? "" : " (disconnected)"));
        }
        return out;
    };
    if (waitFor([&] { return missing().isEmpty(); }, timeoutMs))
        return true;
    // Names at most 10 of the missing members.
    qWarning("%s did not reach %s", qPrintable(messageId), qPrintable(missing().mid(0, 10).join(", ")));
    return false;
}

CrowdMember* RoomCrowd::member(const QString& userId) const
{
    for (const auto& m : crowd) {
        if (m->userId == userId)
            return m.get();
    }
    return nullptr;
}

// Lists every member that is not joined, whether it was refused, failed, left or never got an
// answer.
QStringList RoomCrowd::refusedJoins() const
{
    QStringList out;
    for (const auto& m : crowd) {
        if (!m->joined)
            out.append(m->userId);
    }
    return out;
}
