/*
 * Retries the channel after errors, with a delay that starts at 100 ms and doubles per scheduled
 * retry up to 5000 ms: 100, 200, 400, 800, 1600, 3200, then 5000. A successful connect, or adding
 * or removing the filter, resets the delay. The timer calls reconnect() on whatever channel the
 * filter belongs to when it fires.
 */
#include "velmoclient/reconnect_channel_filter.h"

#include <QTimer>

#include "velmoclient/vchannel_proxy.h"

namespace {
constexpr int kFirstDelayMs = 100;
constexpr int kMaxDelayMs = 5000;
} // namespace

ReconnectChannelFilter::ReconnectChannelFilter()
    : timer_(new QTimer)
    , delayMs_(kFirstDelayMs)
{
    timer_->setSingleShot(true);
    QObject::connect(timer_, &QTimer::timeout, [this] {
        if (channel())
            channel()->reconnect();
    });
}

ReconnectChannelFilter::~ReconnectChannelFilter()
{
    delete timer_;
}

void ReconnectChannelFilter::onFilterAdded(VChannel* channel)
{
    VMessageFilter::onFilterAdded(channel);
    delayMs_ = kFirstDelayMs;
}

void ReconnectChannelFilter::onFilterRemoved()
{
    timer_->stop();
    delayMs_ = kFirstDelayMs;
    VMessageFilter::onFilterRemoved();
}

void ReconnectChannelFilter::onChannelConnected()
{
    timer_->stop();
    delayMs_ = kFirstDelayMs;
}

void ReconnectChannelFilter::onChannelError(int)
{
    // Several errors of one failed attempt schedule one retry, not several.
    if (timer_->isActive())
        return;
    timer_->start(delayMs_);
    delayMs_ = qMin(delayMs_ * 2, kMaxDelayMs);
}
