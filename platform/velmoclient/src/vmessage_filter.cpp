#include "velmoclient/vmessage_filter.h"

#include "velmoclient/vchannel_proxy.h"

VMessageFilter::~VMessageFilter()
{
    // A filter deleted while still attached must not be called again.
    if (channel_)
        channel_->forgetFilter(this);
}

void VMessageFilter::onFilterAdded(VChannel*) {}

void VMessageFilter::onFilterRemoved() {}

void VMessageFilter::onChannelConnected() {}

void VMessageFilter::onChannelClosed() {}

void VMessageFilter::onChannelError(int) {}

bool VMessageFilter::onMessageReceived(const VMessage&)
{
    return false;
}
