#include "models/live_feed.h"

#include <algorithm>

namespace {
// One frame at 60 Hz: live rows arriving within it join the view together.
constexpr int kFrameMs = 16;
// While rows keep coming (the last batch went in less than kBusyWithinMs
// ago) a batch waits longer: a flood moves the list ten times a second,
// since each move redraws the whole list (twice, as the new rows settle)
// and nobody reads rows arriving at hundreds a second.
constexpr int kBusyFrameMs = 100;
constexpr qint64 kBusyWithinMs = 200;
} // namespace

LiveFeed::LiveFeed(Rows& rows)
    : rows_(rows)
{
    frameTick_.setSingleShot(true);
    QObject::connect(&frameTick_, &QTimer::timeout, &frameTick_, [this] { flush(); });
}

int LiveFeed::appendSoon(ChatMessage message)
{
    if (!followingBottom_) {
        if (const std::optional<ChatMessage> dropped = held_.push(std::move(message), windowRows_))
            rows_.letGo(*dropped);
        return held_.lostSome() ? -1 : rows_.count() + static_cast<int>(pending_.size()) + held_.size() - 1;
    }
    pending_.push_back(std::move(message));
    const int row = rows_.count() + static_cast<int>(pending_.size()) - 1;
    if (!batching_) {
        flush();
    } else if (!frameTick_.isActive()) {
        const bool busy = lastFlush_.isValid() && lastFlush_.elapsed() < kBusyWithinMs;
        frameTick_.start(busy ? kBusyFrameMs : kFrameMs);
    }
    return row;
}

void LiveFeed::flush()
{
    frameTick_.stop();
    if (pending_.empty())
        return;
    rows_.appendRows(pending_);
    keepWindow();
    lastFlush_.start();
}

void LiveFeed::setBatching(bool on)
{
    batching_ = on;
    if (!on)
        flush();
}

void LiveFeed::setWindowRows(int rows)
{
    windowRows_ = std::max(1, rows);
    keepWindow();
}

bool LiveFeed::setFollowingBottom(bool following)
{
    if (following == followingBottom_)
        return false;
    flush();
    followingBottom_ = following;
    if (following) {
        releaseHeld();
        keepWindow();
    }
    return true;
}

bool LiveFeed::releaseHeld()
{
    flush();
    // Held messages that lost some of their number to the bound cannot
    // continue the rows: they replace them.
    const bool continues = !held_.lostSome();
    std::deque<ChatMessage> released = held_.takeAll();
    if (released.empty())
        return true;
    if (continues)
        rows_.appendRows(released);
    else
        rows_.replaceRows(released);
    return continues;
}

void LiveFeed::keepWindow()
{
    if (followingBottom_ && rows_.count() > windowRows_)
        rows_.dropTopRows(rows_.count() - windowRows_);
}

bool LiveFeed::waiting(quint64 uniqueId) const
{
    return std::any_of(pending_.cbegin(), pending_.cend(),
                       [uniqueId](const ChatMessage& m) { return m.msgUniqueId == uniqueId; });
}
