#pragma once

#include "im_moderation.h"

#include <spdlog/spdlog.h>

// Stands in for the IM server when the service runs without one (--no-im):
// moderation is recorded by the platform only, and each step is logged.
class OfflineModeration : public ImModeration {
public:
    bool setRole(const std::string& groupId, const std::string& userId, Role role) override
    {
        spdlog::info("offline IM: role {} for {} in {}", static_cast<int>(role), userId, groupId);
        return true;
    }
    bool setMute(const std::string& groupId, const std::string& userId, int64_t until) override
    {
        spdlog::info("offline IM: mute {} in {} until {}", userId, groupId, until);
        return true;
    }
    bool liftMute(const std::string& groupId, const std::string& userId) override
    {
        spdlog::info("offline IM: unmute {} in {}", userId, groupId);
        return true;
    }
    bool setSlowMode(const std::string& groupId, int seconds) override
    {
        spdlog::info("offline IM: slow mode {} s in {}", seconds, groupId);
        return true;
    }
    bool takeBack(const std::string& groupId, const std::string& msgSeq, const std::string&,
                  const std::string&) override
    {
        spdlog::info("offline IM: take back {} in {}", msgSeq, groupId);
        return true;
    }
    // Without the IM server there is no archive to tell who wrote a message,
    // so nothing can be taken back on someone's behalf.
    MessageSender messageSender(const std::string& groupId, const std::string& msgSeq) override
    {
        spdlog::info("offline IM: no archive to find the sender of {} in {}", msgSeq, groupId);
        return {};
    }
    bool sendGroupTips(const std::string& groupId, const std::string&) override
    {
        spdlog::info("offline IM: tips in {}", groupId);
        return true;
    }
};
