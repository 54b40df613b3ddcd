/*
 * Gathers the history pages and live messages of one absence and merges them into a single list in
 * archive order. begin opens the gap, and takePage is fed each page and says whether an older one
 * is wanted. holdLive and holdRevoke keep what arrives meanwhile, and finish merges, closes and
 * clears. readAgain restarts only the page reading.
 */
#include "chatroom/rejoin_gap.h"

#include <algorithm>
#include <limits>

namespace {

// Archive order; a message without a sequence (none is expected here) last.
quint64 archiveOrderOf(const im_sdk::Message& msg)
{
    // Sequences 7, 0 and 3 sort as 3, 7, 0.
    return msg.seq != 0 ? msg.seq : std::numeric_limits<quint64>::max();
}

} // namespace

void RejoinGap::begin(quint64 lastSeq)
{
    active_ = true;
    readThrough_ = false;
    timedOut_ = false;
    lastSeq_ = lastSeq;
    pages_ = 0;
    missed_.clear();
    live_.clear();
    revoked_.clear();
}

void RejoinGap::readAgain()
{
    // active_, lastSeq_, live_ and revoked_ are kept, so the held messages still reach finish.
    readThrough_ = false;
    timedOut_ = false;
    pages_ = 0;
    missed_.clear();
}

bool RejoinGap::cutShort() const
{
    if (readThrough_)
        return false;
    return !missed_.isEmpty() || (timedOut_ && !live_.isEmpty());
}

quint64 RejoinGap::oldestShown() const
{
    // missed_ is newest first, so its last entry is the oldest message read.
    if (!missed_.isEmpty())
        return missed_.last().seq;
    // With no page read, this is the newest held sequence, so finish keeps only the messages at or
    // above it.
    quint64 newestHeld = 0;
    for (const im_sdk::Message& msg : live_)
        newestHeld = std::max(newestHeld, msg.seq);
    return newestHeld;
}

bool RejoinGap::takePage(const QList<im_sdk::Message>& page, int asked, im_sdk::Message& anchor)
{
    if (!active_)
        return false;
    // Counted before the checks, so the tenth page returns false even when it is full.
    ++pages_;
    bool reachedShown = false;
    for (const im_sdk::Message& msg : page) {
        // With lastSeq_ 100 and a page of 105, 103, 100, 98, missed_ gains 105 and 103.
        if (msg.seq <= lastSeq_) {
            reachedShown = true;
            break;
        }
        missed_.append(msg);
    }
    // The library fills a page unless the archive has nothing older: a
    // shorter page holds the oldest message there is.
    if (reachedShown || page.size() < asked) {
        readThrough_ = true;
        return false;
    }
    if (pages_ >= kMaxPages)
        return false;
    anchor = page.last();
    return true;
}

void RejoinGap::holdLive(const im_sdk::Message& msg)
{
    live_.append(msg);
}

void RejoinGap::holdRevoke(quint64 uniqueId)
{
    revoked_.insert(uniqueId);
}

QList<im_sdk::Message> RejoinGap::finish()
{
    QList<im_sdk::Message> out;
    QSet<quint64> taken;
    auto add = [&](const im_sdk::Message& msg) {
        // The first copy of a unique id wins, and page messages are added before held ones.
        if (taken.contains(msg.uniqueId))
            return;
        taken.insert(msg.uniqueId);
        out.append(msg);
        if (revoked_.contains(msg.uniqueId))
            out.last().status = im_sdk::Message::StatusRevoked;
    };
    for (auto it = missed_.crbegin(); it != missed_.crend(); ++it)
        add(*it);
    for (const im_sdk::Message& msg : std::as_const(live_))
        add(msg);
    // A held message may be older than messages of the pages: the library's
    // catch-up delivers the absence from its oldest message on.
    std::stable_sort(out.begin(), out.end(), [](const im_sdk::Message& a, const im_sdk::Message& b) {
        return archiveOrderOf(a) < archiveOrderOf(b);
    });
    if (cutShort()) {
        const quint64 oldest = oldestShown();
        out.erase(std::remove_if(out.begin(), out.end(),
                                 [oldest](const im_sdk::Message& msg) { return archiveOrderOf(msg) < oldest; }),
                  out.end());
    }
    active_ = false;
    timedOut_ = false;
    missed_.clear();
    live_.clear();
    revoked_.clear();
    return out;
}
