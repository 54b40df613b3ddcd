#pragma once

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <QXmppClient.h>
#include <QXmppIq.h>
#include <QXmppMessage.h>
#include <QXmppPresence.h>

// A member's device on a standard XMPP client (no library), in one group
// room under the member's own nickname, beside or instead of the library's
// connection. Everything the server sends it is recorded.
class PlainDevice : public QObject
{
    Q_OBJECT
public:
    struct Account
    {
        QString user, domain, resource, password;
        quint16 port = 0;
        QList<QSslCertificate> caCertificates;
    };

    explicit PlainDevice(const QString& roomJid);
    // Ends the stream before it goes: a connection that just drops is kept
    // by the server for resumption, as a session of the member's own, which
    // the member's next login would have to replace.
    ~PlainDevice() override;

    // Logs in; true once the session is open.
    bool logIn(const Account& account, int timeoutMs = 10000);
    // Logs in and enters the room as `nick`; true once the room's presence
    // about this device has arrived.
    bool join(const Account& account, const QString& nick, int timeoutMs = 10000);
    // The room's answer to this device's entering: an error presence (what
    // a refused join gets) of this condition.
    bool refusedWith(QXmppStanza::Error::Condition condition) const;
    // Sends `request` and waits for its result or error; a result is true.
    bool ask(const QXmppIq& request, int timeoutMs = 10000);
    // A presence of the room about this device, of this type with this status code.
    bool selfPresence(QXmppPresence::Type type, int status) const;
    // A groupchat message to the room, with the id its refusal would carry.
    void say(const QString& id, const QString& text);
    // The error the server sent back for the message `id`; a message
    // that is no error when none came in time.
    QXmppMessage waitForError(const QString& id, int timeoutMs = 10000) const;

    QXmppClient client;
    QList<QXmppPresence> presences;
    QList<QXmppMessage> messages;
    QList<QXmppIq> iqs;

private:
    QString roomJid_;
    QString nick_;
};
