/*
 * Wraps one QXmpp client session for tests so that each exchange can be written as a blocking
 * call. The constructor puts an IQ recorder first in the extension chain, adds the archive and
 * upload managers, and appends every received message and presence to lists that are never
 * cleared. Every wait helper sends a stanza and then polls one of these lists with QTest::qWaitFor
 * until a match appears or the time-out passes, returning an empty optional or a null element on
 * time-out. A match can therefore come from anything received earlier in the session. Connection
 * errors are stored by the error signal and read back by login and by the tests.
 */
#include "test_xmpp_client.h"

#include "ejabberd_fixture.h"

#include <QSslCertificate>
#include <QTest>
#include <QUuid>

#include <QXmppClientExtension.h>
#include <QXmppConfiguration.h>
#include <QXmppMamManager.h>
#include <QXmppResultSet.h>
#include <QXmppUploadRequestManager.h>

namespace {

// QXmpp 1.4 writes no extensions for a plain IQ.
class ElementIq : public QXmppIq
{
public:
    // Carries one arbitrary child element inside an IQ, which request uses for queries that QXmpp
    // has no class for.
    ElementIq(QXmppIq::Type type, const QXmppElement& child) : QXmppIq(type), child(child) {}

protected:
    // Called while the IQ is serialised; it writes the stored child as the IQ's only payload.
    void toXmlElementFromChild(QXmlStreamWriter* writer) const override { child.toXml(writer); }

private:
    QXmppElement child;
};

// Written to the stream byte for byte.
class RawStanza : public QXmppStanza
{
public:
    // The bytes are kept unchanged and written straight to the writer's output device, bypassing
    // the XML writer's escaping.
    explicit RawStanza(QByteArray xml) : xml(std::move(xml)) {}
    void toXml(QXmlStreamWriter* writer) const override { writer->device()->write(xml); }

private:
    QByteArray xml;
};

} // namespace

// Keeps every IQ answer as received: QXmppIq drops the children of answers.
class IqRecorder : public QXmppClientExtension
{
public:
    // Every result and error IQ in the order it arrived; request searches it by id.
    QList<QDomElement> answers;

    // Keeps only iq stanzas of type result or error; gets and sets from the server are not stored.
    bool handleStanza(const QDomElement& stanza) override
    {
        const QString type = stanza.attribute("type");
        if (stanza.tagName() == "iq" && (type == "result" || type == "error"))
            answers.append(stanza);
        // Returning false passes the stanza on, so the other extensions and the client still
        // handle it.
        return false;
    }
};

TestXmppClient::TestXmppClient(const EjabberdFixture& server, QObject* parent)
    : QObject(parent), server(server), mam(new QXmppMamManager), upload(new QXmppUploadRequestManager),
      iqs(new IqRecorder)
{
    // Index 0 places the recorder before the managers, so it sees each IQ answer even when a later
    // extension takes the stanza over.
    client.insertExtension(0, iqs);
    client.addExtension(mam);
    client.addExtension(upload);
    connect(&client, &QXmppClient::messageReceived, this,
            [this](const QXmppMessage& m) { messages.append(m); });
    connect(&client, &QXmppClient::presenceReceived, this,
            [this](const QXmppPresence& p) { presences.append(p); });
    // The stream error is read as the error fires, so lastStreamError matches the failure that
    // lastError reports.
    connect(&client, &QXmppClient::error, this, [this](QXmppClient::Error e) {
        error = e;
        streamError = client.xmppStreamError();
    });
}

bool TestXmppClient::login(const QString& userId, const QString& password, const QString& resource)
{
    QXmppConfiguration config;
    config.setUser(userId);
    config.setDomain(server.domain());
    config.setResource(resource);
    config.setPassword(password);
    config.setHost(server.host());
    config.setPort(server.c2sPort());
    // TLS is required and certificate errors are not ignored; the server certificate must chain to
    // the fixture's CA file.
    config.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    config.setIgnoreSslErrors(false);
    config.setCaCertificates(QSslCertificate::fromPath(server.caFile()));
    // With reconnection off, a refused or replaced session stays down and its error stays
    // readable.
    config.setAutoReconnectionEnabled(false);
    // Cleared first, so the wait below cannot end on an error left from an earlier session.
    error = QXmppClient::NoError;
    client.connectToServer(config);
    // Waits up to 15 s for either a session or an error; the outcome is read from isConnected, not
    // from the wait.
    static_cast<void>(QTest::qWaitFor([this] { return client.isConnected() || error != QXmppClient::NoError; }, 15000));
    return client.isConnected();
}

void TestXmppClient::logout()
{
    client.disconnectFromServer();
}

// The presence goes to room/nick with MUC support set; the answer is found in the recorded
// presences.
std::optional<QXmppPresence> TestXmppClient::join(const QString& roomJid, const QString& nick)
{
    const QString occupant = roomJid + '/' + nick;
    QXmppPresence presence;
    presence.setTo(occupant);
    presence.setMucSupported(true);
    client.sendPacket(presence);
    std::optional<QXmppPresence> answer;
    static_cast<void>(QTest::qWaitFor([&] {
        for (const QXmppPresence& p : qAsConst(presences)) {
            // Status code 110 marks the user's own presence; any nick in the room is accepted here
            // because the server may assign a different nick than the one asked for.
            const bool own = p.mucStatusCodes().contains(110) && p.from().startsWith(roomJid + '/');
            // An error presence only counts when it comes from the exact occupant JID that was
            // requested.
            if (own || (p.type() == QXmppPresence::Error && p.from() == occupant)) {
                answer = p;
                return true;
            }
        }
        return false;
    }, 10000));
    return answer;
}

QString TestXmppClient::sendGroup(const QString& roomJid, const QString& body, const QXmppElementList& extensions)
{
    // The sender is left empty so that the server fills it in.
    QXmppMessage message(QString(), roomJid, body);
    message.setType(QXmppMessage::GroupChat);
    // A fresh UUID gives each message a unique id, which is how tests match its error bounce or
    // its echo.
    message.setId(QUuid::createUuid().toString(QUuid::WithoutBraces));
    message.setExtensions(extensions);
    client.sendPacket(message);
    return message.id();
}

// Builds an apply-to element naming stanzaId, with a retract child inside it, and sends it as a
// groupchat message.
QString TestXmppClient::retract(const QString& roomJid, const QString& stanzaId)
{
    QXmppElement retractEl;
    retractEl.setTagName("retract");
    retractEl.setAttribute("xmlns", "urn:xmpp:message-retract:0");
    QXmppElement applyTo;
    applyTo.setTagName("apply-to");
    applyTo.setAttribute("xmlns", "urn:xmpp:fasten:0");
    applyTo.setAttribute("id", stanzaId);
    // The retract element is nested inside apply-to, not placed beside it.
    applyTo.appendChild(retractEl);
    // The body is fallback text; the returned id is that of the retraction message, not of the
    // retracted one.
    return sendGroup(roomJid, "This message was taken back", {applyTo});
}

// The id is random so that the answer can be matched in the recorder; a time-out leaves answer as
// a null QDomElement.
QDomElement TestXmppClient::request(const QString& to, QXmppIq::Type type, const QXmppElement& child)
{
    ElementIq iq(type, child);
    iq.setTo(to);
    iq.setId(QUuid::createUuid().toString(QUuid::WithoutBraces));
    client.sendPacket(iq);
    QDomElement answer;
    static_cast<void>(QTest::qWaitFor([&] {
        for (const QDomElement& received : qAsConst(iqs->answers)) {
            // Matches on id alone, so an error answer is returned just like a result.
            if (received.attribute("id") == iq.id()) {
                answer = received;
                return true;
            }
        }
        return false;
    }, 10000));
    return answer;
}

void TestXmppClient::sendRaw(const QByteArray& xml)
{
    // The XML reaches the server as given, with no check that it is well formed.
    client.sendPacket(RawStanza(xml));
}

// Static, so it works on any stanza, including ones taken from request.
QString TestXmppClient::errorCondition(const QDomElement& stanza)
{
    // The condition is the first child element of <error>: for <error><forbidden/></error> the
    // result is "forbidden"; an empty string means there is no error child.
    const QDomElement condition = stanza.firstChildElement("error").firstChildElement();
    return condition.isNull() ? QString() : condition.tagName();
}

// Scans every message recorded since the client was created; a time-out of 0 looks only at what
// has arrived by then.
std::optional<QXmppMessage> TestXmppClient::waitForMessage(const std::function<bool(const QXmppMessage&)>& match,
                                                           int timeoutMs)
{
    std::optional<QXmppMessage> found;
    // Returns the first match in arrival order.
    static_cast<void>(QTest::qWaitFor([&] {
        for (const QXmppMessage& m : qAsConst(messages)) {
            if (match(m)) {
                found = m;
                return true;
            }
        }
        return false;
    }, timeoutMs));
    return found;
}

// Collects the messages that the archive manager delivers for one query and stops when its results
// signal reports that the query finished.
QList<QXmppMessage> TestXmppClient::roomArchive(const QString& roomJid)
{
    QList<QXmppMessage> archived;
    bool complete = false;
    // Both lambdas capture locals by reference, so they are disconnected below before those locals
    // go out of scope.
    QMetaObject::Connection a = connect(mam, &QXmppMamManager::archivedMessageReceived, this,
                                        [&](const QString&, const QXmppMessage& m) { archived.append(m); });
    QMetaObject::Connection r = connect(mam, &QXmppMamManager::resultsRecieved, this,
                                        [&](const QString&, const QXmppResultSetReply&, bool) { complete = true; });
    QXmppResultSetQuery page;
    // Only one page of at most 250 messages is requested; a later page is never fetched.
    page.setMax(250);
    mam->retrieveArchivedMessages(roomJid, QString(), QString(), QDateTime(), QDateTime(), page);
    static_cast<void>(QTest::qWaitFor([&] { return complete; }, 10000));
    // The connections are removed even after a time-out, in which case only the messages received
    // so far are returned.
    disconnect(a);
    disconnect(r);
    return archived;
}
