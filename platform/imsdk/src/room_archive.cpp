/*
 * Keeps a bounded, id-ordered cache of a room's messages and take-backs, along with how far back
 * the cache is known to reach. add() trims the oldest messages past maxMessages and narrows the
 * coverage, so the trimmed range is no longer counted as complete.
 */
#include "room_archive.h"

#include <QStringList>

void RoomArchive::add(const ArchivedMessage& message)
{
    messages.insert(message.id, message);
    if (messages.size() > maxMessages)
        forgetOldest();
}

void RoomArchive::forgetOldest()
{
    while (messages.size() > maxMessages)
        messages.erase(messages.begin());
    // Take-backs whose own id (at) is older than the oldest kept message are dropped with it.
    const quint64 oldestKept = messages.firstKey();
    for (auto it = retractions.begin(); it != retractions.end();) {
        if (it.value().at < oldestKept)
            it = retractions.erase(it);
        else
            ++it;
    }
    if (valid && oldest < oldestKept) {
        oldest = oldestKept;
        complete = false;
    }
}

const ArchivedMessage* RoomArchive::find(quint64 id) const
{
    const auto it = messages.constFind(id);
    return it == messages.cend() ? nullptr : &it.value();
}

void RoomArchive::addRetraction(quint64 target, const QString& by, quint64 at)
{
    retractions.insert(target, Retraction{by, at});
}

bool RoomArchive::isRevoked(const ArchivedMessage& message, const QStringList& trusted, qint64 windowSeconds) const
{
    for (auto it = retractions.constFind(message.id); it != retractions.cend() && it.key() == message.id; ++it) {
        const Retraction& r = it.value();
        if (trusted.contains(r.by))
            return true;
        // A self take-back counts only after the message and within the window plus 2000000 id
        // units; with a 120 s window, target id 1000 accepts an at of up to 122001000.
        if (r.by == message.sender && r.at >= message.id
            && r.at - message.id <= quint64(windowSeconds) * 1000000ULL + 2000000ULL)
            return true;
    }
    return false;
}

void RoomArchive::extendCoverage(quint64 oldestSeen, bool reachedStart)
{
    // oldest moves only to an older nonzero value, or is set when coverage was invalid or unset.
    if (!valid || (oldestSeen != 0 && oldestSeen < oldest) || oldest == 0)
        oldest = oldestSeen ? oldestSeen : oldest;
    valid = true;
    complete = complete || reachedStart;
}

void RoomArchive::invalidate()
{
    valid = false;
    complete = false;
    oldest = 0;
}

QList<ArchivedMessage> RoomArchive::below(quint64 anchor, bool inclusive, int count) const
{
    QList<ArchivedMessage> out;
    // anchor 0 starts from the newest message; inclusive also returns the anchor itself; results
    // run newest first.
    auto it = anchor == 0 ? messages.cend() : (inclusive ? messages.upperBound(anchor) : messages.lowerBound(anchor));
    while (it != messages.cbegin() && out.size() < count) {
        --it;
        out.append(it.value());
    }
    return out;
}
