#pragma once

#include "velmoclient/api_manager.h"

// Endpoints of the platform API for moderating a busy room, beside the
// first set in api_manager.h. The numbers are the platform's; both lie in
// the range of ApiIdentity's values.
constexpr ApiIdentity ApiCleanUp = static_cast<ApiIdentity>(350);       // take back a member's recent messages
constexpr ApiIdentity ApiModerationLog = static_cast<ApiIdentity>(351); // the group's recent moderation steps
constexpr ApiIdentity ApiMemberMessages = static_cast<ApiIdentity>(352); // a member's older messages in the group
