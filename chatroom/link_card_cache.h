#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Preview cards of the links a room has seen. A popular link posted many
// times in a burst costs one request: later messages wait for the card on
// its way, and once it is there it is reused for a short while. Every
// message still gets a card of its own, carrying its own "msgId".
class LinkCardCache {
public:
    enum class Step {
        Fetch, // nothing known or on its way: ask the service
        Wait,  // a request for this link is on its way; resolve() brings the card
        Ready, // `card` holds a card for this message
    };

    // Beyond this many links the cache forgets: the stale first, then the
    // oldest cards; a room rarely sees more.
    static constexpr int kDefaultMaxEntries = 512;

    // Cards are reused for `lifetimeMs`; a request with no answer after
    // `inFlightMs` counts as lost, so the next message asks again.
    explicit LinkCardCache(qint64 lifetimeMs = 60000, qint64 inFlightMs = 20000,
                           int maxEntries = kDefaultMaxEntries);

    // `key` names the link (kind and address), `msgId` the message showing it.
    Step lookUp(const QString& key, const QString& msgId, qint64 nowMs, QVariantMap& card);
    // A card arrived for the message that asked: the cards of every message
    // waiting for the same link, the asker's first. A card nobody here asked
    // for comes back alone, unchanged.
    QList<QVariantMap> resolve(const QVariantMap& card, qint64 nowMs);

    // The request of this message brought no card: nothing is kept, and the
    // next message with the link asks again. Whoever waited shows no card,
    // as they would have after a refusal of their own.
    void forget(const QString& msgId);

    int size() const { return entries_.size(); }

private:
    struct Entry {
        QVariantMap card;   // empty while the request is on its way
        qint64 since = 0;   // when the card came, or when it was asked for
        QString askedBy;    // the message whose request is on its way
        QStringList waiting;
    };

    void prune(qint64 nowMs);
    bool dropOldestCard();
    static QVariantMap cardFor(const QVariantMap& card, const QString& msgId);

    qint64 lifetimeMs_;
    qint64 inFlightMs_;
    int maxEntries_;
    QHash<QString, Entry> entries_;
    QHash<QString, QString> keyOfAsker_;
};
