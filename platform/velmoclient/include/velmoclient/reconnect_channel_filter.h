#pragma once

#include "velmoclient/vmessage_filter.h"

class QTimer;

// Connects the channel again after an error, with back-off: 100 ms, doubling
// up to 5 s; a successful connection resets the delay.
class ReconnectChannelFilter : public VMessageFilter {
public:
    ReconnectChannelFilter();
    ~ReconnectChannelFilter() override;

    void onFilterAdded(VChannel* channel) override;
    void onFilterRemoved() override;
    void onChannelConnected() override;
    void onChannelError(int error) override;

    int nextDelayMs() const { return delayMs_; }

private:
    QTimer* timer_;
    int delayMs_;
};
