#include "chatroom/link_card_cache.h"

#include "models/message_part.h"

LinkCardCache::LinkCardCache(qint64 lifetimeMs, qint64 inFlightMs, int maxEntries)
    : lifetimeMs_(lifetimeMs)
    , inFlightMs_(inFlightMs)
    , maxEntries_(maxEntries)
{
}

QVariantMap LinkCardCache::cardFor(const QVariantMap& card, const QString& msgId)
{
    QVariantMap own = card;
    own.insert(MessagePart::Key::msgId, msgId);
    return own;
}

LinkCardCache::Step LinkCardCache::lookUp(const QString& key, const QString& msgId, qint64 nowMs, QVariantMap& card)
{
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        if (entries_.size() >= maxEntries_)
            prune(nowMs);
        if (entries_.size() >= maxEntries_ && !dropOldestCard()) {
            // Every entry is a request on its way: this link is asked for
            // without being remembered, and its card comes back alone.
            return Step::Fetch;
        }
        it = entries_.insert(key, Entry());
    }
    Entry& entry = *it;
    const qint64 age = nowMs - entry.since;
    if (!entry.card.isEmpty() && age < lifetimeMs_) {
        card = cardFor(entry.card, msgId);
        return Step::Ready;
    }
    if (entry.card.isEmpty() && !entry.askedBy.isEmpty() && age < inFlightMs_) {
        entry.waiting.append(msgId);
        return Step::Wait;
    }
    // A stale card or a lost request: this message asks again, and whoever
    // waited for the lost one gets the new card.
    keyOfAsker_.remove(entry.askedBy);
    entry.card.clear();
    entry.askedBy = msgId;
    entry.since = nowMs;
    keyOfAsker_.insert(msgId, key);
    return Step::Fetch;
}

QList<QVariantMap> LinkCardCache::resolve(const QVariantMap& card, qint64 nowMs)
{
    const QString asker = card.value(MessagePart::Key::msgId).toString();
    const auto keyIt = keyOfAsker_.constFind(asker);
    if (keyIt == keyOfAsker_.constEnd())
        return {card};
    const QString key = *keyIt;
    keyOfAsker_.erase(keyIt);
    Entry& entry = entries_[key];
    QList<QVariantMap> cards{card};
    for (const QString& msgId : qAsConst(entry.waiting))
        cards.append(cardFor(card, msgId));
    entry.waiting.clear();
    entry.askedBy.clear();
    entry.card = card;
    entry.since = nowMs;
    return cards;
}

void LinkCardCache::forget(const QString& msgId)
{
    const auto keyIt = keyOfAsker_.constFind(msgId);
    if (keyIt == keyOfAsker_.constEnd())
        return;
    entries_.remove(*keyIt);
    keyOfAsker_.erase(keyIt);
}

// Drops cards past their lifetime and requests long lost; what is on its way
// stays, or its waiting messages would never get their card.
void LinkCardCache::prune(qint64 nowMs)
{
    for (auto it = entries_.begin(); it != entries_.end();) {
        const qint64 age = nowMs - it->since;
        const bool stale = it->card.isEmpty() ? age >= inFlightMs_ : age >= lifetimeMs_;
        if (stale) {
            keyOfAsker_.remove(it->askedBy);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

// A burst of distinct fresh links fills the cache with cards still in their
// lifetime: the one kept longest goes first.
bool LinkCardCache::dropOldestCard()
{
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!it->card.isEmpty() && (oldest == entries_.end() || it->since < oldest->since))
            oldest = it;
    }
    if (oldest == entries_.end())
        return false;
    entries_.erase(oldest);
    return true;
}
