/*
 * Drives a plain XMPP client as a member's extra device in one room, beside the tests' library
 * connection. The constructor wires the client's signals so every presence, message and iq
 * received is appended to public lists. logIn, join, ask and waitForError block by spinning the
 * event loop with QTest::qWaitFor, then search those lists. join stores the nickname that
 * selfPresence and refusedWith use to build the room occupant address they match.
 */
#include "plain_device.h"

#include <QTest>

#include <QXmppConfiguration.h>

#include <algorithm>

PlainDevice::PlainDevice(const QString& roomJid) : roomJid_(roomJid)
{
    // The lists are never cleared, so a later search can also match stanzas recorded before it
    // started.
    connect(&client, &QXmppClient::presenceReceived, this, [this](const QXmppPresence& p) { presences << p; });
    connect(&client, &QXmppClient::messageReceived, this, [this](const QXmppMessage& m) { messages << m; });
    connect(&client, &QXmppClient::iqReceived, this, [this](const QXmppIq& iq) { iqs << iq; });
}

PlainDevice::~PlainDevice()
{
    // Nothing to end; disconnectFromServer would be pointless here.
    if (client.state() == QXmppClient::DisconnectedState)
        return;
    client.disconnectFromServer();
    (void)QTest::qWaitFor([this] { return client.state() == QXmppClient::DisconnectedState; }, 5000);
}

bool PlainDevice::logIn(const Account& account, int timeoutMs)
{
    QXmppConfiguration config;
    config.setUser(account.user);
    config.setDomain(account.domain);
    config.setResource(account.resource);
    config.setPassword(account.password);
    config.setHost("127.0.0.1");
    config.setPort(account.port);
    config.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    config.setCaCertificates(account.caCertificates);
    // A session the server ends or replaces stays down instead of the client reopening it.
    config.setAutoReconnectionEnabled(false);
    client.connectToServer(config);
    return QTest::qWaitFor([&] { return client.isConnected(); }, timeoutMs);
}

bool PlainDevice::join(const Account& account, const QString& nick, int timeoutMs)
{
    // Stored before logging in, so refusedWith still builds the right occupant address, e.g. room
    // "r@conf" and nick "a" give "r@conf/a".
    nick_ = nick;
    if (!logIn(account, timeoutMs))
        return false;
    QXmppPresence enter;
    enter.setTo(roomJid_ + '/' + nick);
    enter.setMucSupported(true);
    client.sendPacket(enter);
    // MUC status code 110: this presence is about you.
    return QTest::qWaitFor([&] { return selfPresence(QXmppPresence::Available, 110); }, timeoutMs);
}

bool PlainDevice::selfPresence(QXmppPresence::Type type, int status) const
{
    return std::any_of(presences.cbegin(), presences.cend(), [&](const QXmppPresence& p) {
        return p.from() == roomJid_ + '/' + nick_ && p.type() == type && p.mucStatusCodes().contains(status);
    });
}

bool PlainDevice::refusedWith(QXmppStanza::Error::Condition condition) const
{
    return std::any_of(presences.cbegin(), presences.cend(), [&](const QXmppPresence& p) {
        return p.from() == roomJid_ + '/' + nick_ && p.type() == QXmppPresence::Error
            && p.error().condition() == condition;
    });
}

bool PlainDevice::ask(const QXmppIq& request, int timeoutMs)
{
    // A packet that could not be sent fails at once rather than waiting out the timeout.
    if (!client.sendPacket(request))
        return false;
    const auto answer = [&] {
        return std::find_if(iqs.cbegin(), iqs.cend(), [&](const QXmppIq& iq) {
            // Both a result and an error end the wait; only the type decides the answer.
            return iq.id() == request.id() && (iq.type() == QXmppIq::Result || iq.type() == QXmppIq::Error);
        });
    };
    if (!QTest::qWaitFor([&] { return answer() != iqs.cend(); }, timeoutMs))
        return false;
    return answer()->type() == QXmppIq::Result;
}

void PlainDevice::say(const QString& id, const QString& text)
{
    // The sender is left empty and the client's own account goes out as the sender.
    QXmppMessage message(QString(), roomJid_, text);
    message.setType(QXmppMessage::GroupChat);
    // This id is what waitForError matches the server's error message against.
    message.setId(id);
    client.sendPacket(message);
}

QXmppMessage PlainDevice::waitForError(const QString& id, int timeoutMs) const
{
    const auto refusal = [&] {
        return std::find_if(messages.cbegin(), messages.cend(), [&](const QXmppMessage& m) {
            return m.type() == QXmppMessage::Error && m.id() == id;
        });
    };
    if (!QTest::qWaitFor([&] { return refusal() != messages.cend(); }, timeoutMs))
        return {};
    return *refusal();
}
