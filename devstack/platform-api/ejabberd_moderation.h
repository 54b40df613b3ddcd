#pragma once

#include "im_moderation.h"

#include <cstdint>
#include <string>

// Moderation through the IM server's HTTP admin API. Muting relies on the
// rooms being moderated with members_by_default off: affiliation "member"
// may speak, affiliation "none" joins as a visitor and may not.
class EjabberdModeration : public ImModeration {
public:
    struct Settings {
        std::string apiUrl;      // e.g. https://127.0.0.1:5443/api
        std::string caFile;      // CA that signed the admin API's certificate (https only)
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
    // Our pace module's command velmo_set_slow_mode.
    bool setSlowMode(const std::string& groupId, int seconds) override;
    bool takeBack(const std::string& groupId, const std::string& msgSeq,
                  const std::string& senderId, const std::string& byUserId) override;
    // Our group module's command velmo_message_sender, which reads the room's archive.
    MessageSender messageSender(const std::string& groupId, const std::string& msgSeq) override;
    bool sendGroupTips(const std::string& groupId, const std::string& jsonText) override;
    // Our module velmo_sender_messages (ejabberd_sender_archive.cpp).
    SenderMessages senderMessages(const std::string& groupId, const std::string& userId, int64_t sinceMicros,
                                  int limit) override;
    // Our module velmo_sender_history (ejabberd_sender_archive.cpp).
    SenderHistory senderHistory(const std::string& groupId, const std::string& userId, int64_t beforeId,
                                int limit) override;

    // Provisioning: a persistent, archived, moderated room (members speak,
    // everyone else joins as a visitor). An existing room gets the options
    // again, so running it twice changes nothing.
    bool ensureRoom(const std::string& groupId, const std::string& title, const std::string& description,
                    const std::string& subject);
    // vCard fields the IM library reads as a profile: NICKNAME, PHOTO/EXTVAL, ROLE, TITLE (level).
    bool setProfile(const std::string& userId, const std::string& nickname, const std::string& avatarUrl, int role,
                    int level);

private:
    bool setAffiliation(const std::string& groupId, const std::string& userId, const std::string& affiliation,
                        int64_t muteUntil = 0);
    bool sendToRoom(const std::string& groupId, const std::string& payload);
    bool call(const std::string& command, const std::string& jsonBody, std::string* reply = nullptr,
              int* httpStatus = nullptr);
    bool setVcard(const std::string& userId, const std::string& name, const std::string& subname,
                  const std::string& content);

    Settings settings_;
    std::string origin_;  // scheme://host:port
    std::string prefix_;  // path before the command name
};
