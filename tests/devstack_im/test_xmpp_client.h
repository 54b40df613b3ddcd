#pragma once

#include <QDomElement>
#include <QList>
#include <QObject>
#include <QString>

#include <QXmppClient.h>
#include <QXmppElement.h>
#include <QXmppIq.h>
#include <QXmppMessage.h>
#include <QXmppPresence.h>

#include <functional>
#include <optional>

class EjabberdFixture;
class IqRecorder;
class QXmppMamManager;
class QXmppUploadRequestManager;

// One logged-in test user: records every message and presence it receives so
// tests can wait for the one they expect.
class TestXmppClient : public QObject
{
    Q_OBJECT
public:
    explicit TestXmppClient(const EjabberdFixture& server, QObject* parent = nullptr);

    // Logs in and waits for the session; false when refused or timed out.
    bool login(const QString& userId, const QString& password, const QString& resource = "test");
    void logout();

    // Joins with the given nick; returns the room's answer (the own presence,
    // or an error presence), or nothing on time-out.
    std::optional<QXmppPresence> join(const QString& roomJid, const QString& nick);

    // Sends a groupchat message and returns its id.
    QString sendGroup(const QString& roomJid, const QString& body,
                      const QXmppElementList& extensions = {});
    // Takes back the archived message `stanzaId` in the room.
    QString retract(const QString& roomJid, const QString& stanzaId);
    // Sends an IQ with one child element (to may be empty: the own account)
    // and returns the answer as received, or a null element on time-out.
    QDomElement request(const QString& to, QXmppIq::Type type, const QXmppElement& child);
    // Sends XML text as it is, for shapes QXmpp would not write.
    void sendRaw(const QByteArray& xml);
    // The condition of an error stanza, e.g. "forbidden"; empty if none.
    static QString errorCondition(const QDomElement& stanza);

    std::optional<QXmppMessage> waitForMessage(const std::function<bool(const QXmppMessage&)>& match,
                                               int timeoutMs = 10000);
    // The whole archive of a room, oldest first.
    QList<QXmppMessage> roomArchive(const QString& roomJid);

    QXmppClient& xmpp() { return client; }
    QXmppClient::Error lastError() const { return error; }
    QXmppStanza::Error::Condition lastStreamError() const { return streamError; }
    QXmppUploadRequestManager* uploads() const { return upload; }

private:
    const EjabberdFixture& server;
    QXmppClient client;
    QXmppMamManager* mam;
    QXmppUploadRequestManager* upload;
    QList<QXmppMessage> messages;
    QList<QXmppPresence> presences;
    IqRecorder* iqs;
    QXmppClient::Error error = QXmppClient::NoError;
    QXmppStanza::Error::Condition streamError = QXmppStanza::Error::UndefinedCondition;
};
