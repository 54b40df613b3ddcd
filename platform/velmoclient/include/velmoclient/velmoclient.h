// VelmoClient: API environments, short token, parent channel.
#pragma once

#include "velmoclient/api_manager.h"
#include "velmoclient/velmo_short_token.h"
#include "velmoclient/vmessage.h"
#include "velmoclient/vmessage_filter.h"
#include "velmoclient/vchannel_proxy.h"
#include "velmoclient/reconnect_channel_filter.h"
