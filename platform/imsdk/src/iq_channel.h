#pragma once

#include "im_session.h"

#include <QDomElement>
#include <QHash>
#include <QObject>

#include <functional>

class QTimer;
class QXmppClient;
class QXmppIq;
class QXmppStanza;
class StanzaTap;

// Every IQ the library sends goes through here: each one is answered
// exactly once, with the server's answer, an error code read from it, the
// time-out or the lost connection. QXmpp 1.4's managers report only the
// answers that succeed, so requests go out as QXmpp IQ types (or as a
// hand-written child where QXmpp has none) and come back here.
class IqChannel : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(int code, const QDomElement& iq)>;

    IqChannel(ImSession& session, QXmppClient* client, StanzaTap* tap, QObject* parent);
    ~IqChannel() override;

    // Sends iq (its id is replaced by a fresh one) and calls handler once.
    void send(QXmppIq& iq, Handler handler);
    // An IQ of type get to `to` around childXml, for queries QXmpp has no type for.
    void query(const QString& to, const QString& childXml, Handler handler);
    // Any stanza written out as XML text; false when not connected.
    bool sendXml(const QString& xml);
    bool sendStanza(const QXmppStanza& stanza);
    bool isConnected() const;

    // Answers every open IQ with code (the connection went down).
    void failAll(int code);

    // The library's code for an error stanza's condition, else fallback.
    static int errorCode(const QDomElement& stanza, int fallback);
    static QString errorText(const QDomElement& stanza);

private:
    void track(const QString& id, Handler handler);
    void answer(const QDomElement& iq);
    void finish(const QString& id, int code, const QDomElement& iq);

    ImSession& session;
    QXmppClient* client;
    StanzaTap* tap;
    QHash<QString, std::pair<QTimer*, Handler>> open;
};
