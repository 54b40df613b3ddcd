/*
 * Keeps three multi-valued lookups from a message's unique id, the id it quotes and, for own
 * messages, its send time to the keys of the rows holding them. add, remove and rekey derive those
 * lookup keys from the message's fields, so remove and rekey must be given the message as it was
 * when added. A caller changing a message therefore removes it, changes it, then adds it again.
 * Each query scans only the entries under one lookup key.
 */
#include "models/message_index.h"

#include <algorithm>

namespace {

// Only own messages sent by this client carry a "time" worth matching.
qint64 sendTimeKey(const ChatMessage& message)
{
    // Other members' messages give 0, and 0 is never indexed, so lastBySendTime can only find own
    // rows.
    return message.isSelf ? message.sendTime() : 0;
}

template <typename K>
QVector<qint64> sortedValues(const QMultiHash<K, qint64>& hash, const K& k)
{
    // For example, entries 4, -2 and 9 under one key come back as -2, 4, 9.
    QVector<qint64> keys;
    for (auto it = hash.constFind(k); it != hash.cend() && it.key() == k; ++it)
        keys.append(it.value());
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace

void MessageIndex::add(const ChatMessage& message, qint64 key)
{
    byId_.insert(message.msgUniqueId, key);
    const QString reply = message.replyMsgId();
    if (!reply.isEmpty())
        byReply_.insert(reply, key);
    if (const qint64 t = sendTimeKey(message))
        bySendTime_.insert(t, key);
}

void MessageIndex::remove(const ChatMessage& message, qint64 key)
{
    byId_.remove(message.msgUniqueId, key);
    const QString reply = message.replyMsgId();
    if (!reply.isEmpty())
        byReply_.remove(reply, key);
    if (const qint64 t = sendTimeKey(message))
        bySendTime_.remove(t, key);
}

void MessageIndex::rekey(const ChatMessage& message, qint64 from, qint64 to)
{
    rekeyIn(byId_, message.msgUniqueId, from, to);
    const QString reply = message.replyMsgId();
    if (!reply.isEmpty())
        rekeyIn(byReply_, reply, from, to);
    if (const qint64 t = sendTimeKey(message))
        rekeyIn(bySendTime_, t, from, to);
}

template <typename K>
void MessageIndex::rekeyIn(QMultiHash<K, qint64>& hash, const K& k, qint64 from, qint64 to)
{
    // Only the first entry under `k` holding `from` changes; when none holds it, nothing happens.
    for (auto it = hash.find(k); it != hash.end() && it.key() == k; ++it) {
        if (it.value() == from) {
            it.value() = to;
            return;
        }
    }
}

std::optional<qint64> MessageIndex::firstById(quint64 id) const
{
    std::optional<qint64> first;
    for (auto it = byId_.constFind(id); it != byId_.cend() && it.key() == id; ++it) {
        if (!first || it.value() < *first)
            first = it.value();
    }
    return first;
}

QVector<qint64> MessageIndex::keysById(quint64 id) const
{
    return sortedValues(byId_, id);
}

QVector<qint64> MessageIndex::keysQuoting(const QString& replyId) const
{
    return sortedValues(byReply_, replyId);
}

std::optional<qint64> MessageIndex::lastBySendTime(qint64 sendTime) const
{
    std::optional<qint64> last;
    for (auto it = bySendTime_.constFind(sendTime); it != bySendTime_.cend() && it.key() == sendTime; ++it) {
        if (!last || it.value() > *last)
            last = it.value();
    }
    return last;
}
