/*
 * Decides for each incoming stanza whether the client consumes it: answers to its own expected
 * IQs, and messages and presences from the group service. Stream errors are signalled but still
 * left to QXmpp, and everything else goes on to QXmpp unchanged.
 */
#include "stanza_tap.h"

bool StanzaTap::fromMuc(const QDomElement& stanza) const
{
    // Before discovery has set the domain, nothing counts as group traffic.
    if (mucDomain.isEmpty())
        return false;
    const QString from = stanza.attribute(QStringLiteral("from"));
    const QString bare = from.section(QLatin1Char('/'), 0, 0);
    return bare.endsWith(QLatin1Char('@') + mucDomain) || bare == mucDomain;
}

bool StanzaTap::handleStanza(const QDomElement& stanza)
{
    const QString tag = stanza.tagName();
    if (tag == QLatin1String("error") && stanza.namespaceURI() == QLatin1String("http://etherx.jabber.org/streams")) {
        emit streamError(stanza);
        return false;
    }
    if (tag == QLatin1String("iq")) {
        const QString type = stanza.attribute(QStringLiteral("type"));
        const QString id = stanza.attribute(QStringLiteral("id"));
        // remove() succeeds only for an id registered with expectIq(), so each answer is consumed
        // once, and unexpected results, gets and sets go on to QXmpp.
        if ((type == QLatin1String("result") || type == QLatin1String("error")) && pendingIqs.remove(id)) {
            emit iqAnswered(stanza);
            return true;
        }
        return false;
    }
    if (tag == QLatin1String("message") && fromMuc(stanza)) {
        emit groupMessage(stanza);
        return true;
    }
    if (tag == QLatin1String("presence") && fromMuc(stanza)) {
        emit groupPresence(stanza);
        return true;
    }
    return false;
}
