#pragma once

#include "group_endpoints.h"

#include <httplib.h>

#include <cstdint>
#include <string>
#include <vector>

class ApiStore;
class ImModeration;

// Moderation beyond one message or one member at a time: taking back all of
// a member's messages of a recent time window in one step, the group's
// moderation log, and a member's older messages for the member card. Both follow the rank rule of the single take-back and the
// mute: owner and administrators act, and only on members ranking below
// them (or on themselves).
class ModerationEndpoints {
public:
    // The clean-up windows a caller may ask for, in seconds.
    static constexpr int64_t kWindows[] = {600, 3600, 86400};
    // At most this many messages are taken back by one request; a second
    // request takes the rest.
    static constexpr int kMaxTakeBacks = 1000;
    static constexpr int kMaxLogPage = 50;
    static constexpr int kMaxMessagesPage = 50;

    ModerationEndpoints(GroupEndpoints& groups, ApiStore& store, ImModeration& im);

    void registerRoutes(httplib::Server& server, const GroupEndpoints::Guard& guard);

private:
    void cleanUp(const httplib::Request& request, httplib::Response& response);
    void log(const httplib::Request& request, httplib::Response& response);
    void memberMessages(const httplib::Request& request, httplib::Response& response);

    // Of ids (messages sent since `since`), those no take-back of this group
    // has claimed yet, now claimed for this caller: concurrent clean-ups, on
    // one instance or several, never take a message back twice.
    std::vector<std::string> claim(const std::string& groupId, const std::vector<std::string>& ids,
                                   int64_t sender, int64_t by, int64_t at, int64_t since);
    void unclaim(const std::string& groupId, const std::vector<std::string>& ids, int64_t by, int64_t at);

    GroupEndpoints& groups_;
    ApiStore& store_;
    ImModeration& im_;
};
