#pragma once

#include <QDomElement>
#include <QSet>
#include <QString>

#include <QXmppClientExtension.h>

// Sees every incoming stanza before QXmpp's own managers and hands the ones
// we handle to the client as DOM elements. Group traffic (anything from the
// MUC service) and the answers to our own IQs are consumed; everything else
// goes on to QXmpp.
class StanzaTap : public QXmppClientExtension
{
    Q_OBJECT
public:
    void setMucDomain(const QString& domain) { mucDomain = domain; }
    void expectIq(const QString& id) { pendingIqs.insert(id); }
    void forgetIq(const QString& id) { pendingIqs.remove(id); }

    bool handleStanza(const QDomElement& stanza) override;

signals:
    void iqAnswered(const QDomElement& iq);
    void groupMessage(const QDomElement& message);
    void groupPresence(const QDomElement& presence);
    // The server ends the stream with an error (seen before QXmpp acts on
    // it, which keeps only the condition and drops the text).
    void streamError(const QDomElement& error);

private:
    bool fromMuc(const QDomElement& stanza) const;

    QString mucDomain;
    QSet<QString> pendingIqs;
};
