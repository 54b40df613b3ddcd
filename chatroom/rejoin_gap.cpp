#include "chatroom/rejoin_gap.h"

void RejoinGap::begin(quint64 lastSeq)
{
    active_ = true;
    lastSeq_ = lastSeq;
    pages_ = 0;
    missed_.clear();
    live_.clear();
    revoked_.clear();
}

bool RejoinGap::takePage(const QList<im_sdk::Message>& page, im_sdk::Message& anchor)
{
    if (!active_)
        return false;
    ++pages_;
    bool reachedShown = false;
    for (const im_sdk::Message& msg : page) {
        if (msg.seq <= lastSeq_) {
            reachedShown = true;
            break;
        }
        missed_.append(msg);
    }
    if (reachedShown || page.isEmpty() || pages_ >= kMaxPages)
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
    active_ = false;
    missed_.clear();
    live_.clear();
    revoked_.clear();
    return out;
}
