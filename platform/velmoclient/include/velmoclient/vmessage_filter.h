#pragma once

class VChannel;
class VMessage;

// Receives the events of a channel. Filters are called in the order they were
// added; a message goes to each filter in turn until one returns true.
class VMessageFilter {
public:
    virtual ~VMessageFilter();
    virtual void onFilterAdded(VChannel* channel);
    virtual void onFilterRemoved();
    virtual void onChannelConnected();
    virtual void onChannelClosed();
    virtual void onChannelError(int error);
    virtual bool onMessageReceived(const VMessage& message);

protected:
    VChannel* channel() const { return channel_; }

private:
    // Set by VChannel around onFilterAdded/onFilterRemoved, so channel() is
    // right even when an override does not call the base.
    friend class VChannel;
    VChannel* channel_ = nullptr;
};
