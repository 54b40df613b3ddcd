#pragma once

#include "im_moderation.h"

#include <string>

// Moderation through the IM server's HTTP admin API. Muting relies on the
// rooms being moderated with members_by_default off: affiliation "member"
// may speak, affiliation "none" joins as a visitor and may not.
class EjabberdModeration : public ImModeration {
public:
    struct Settings {
        std::string apiUrl;      // e.g. http://127.0.0.1:5280/api
        std::string adminJid;    // account the admin API accepts, also the sender of notices
        std::string adminPassword;
        std::string imDomain;    // users are <uid>@imDomain
        std::string mucService;  // groups are <groupId>@mucService
    };

    explicit EjabberdModeration(Settings settings);

    // Reads {"user": "...", "password": "..."} into adminJid and adminPassword.
    static bool loadCredentials(const std::string& fileText, Settings* settings);

    bool setRole(const std::string& groupId, const std::string& userId, Role role) override;
    bool setMute(const std::string& groupId, const std::string& userId, int64_t untilSeconds) override;
    bool liftMute(const std::string& groupId, const std::string& userId) override;
    bool takeBack(const std::string& groupId, const std::string& msgSeq,
                  const std::string& senderId, const std::string& byUserId) override;
    bool sendGroupTips(const std::string& groupId, const std::string& jsonText) override;

private:
    bool setAffiliation(const std::string& groupId, const std::string& userId, const std::string& affiliation);
    bool sendToRoom(const std::string& groupId, const std::string& payload);
    bool call(const std::string& command, const std::string& jsonBody);

    Settings settings_;
    std::string origin_;  // scheme://host:port
    std::string prefix_;  // path before the command name
};
