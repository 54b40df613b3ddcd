#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the platform changes on the IM server when a moderation call succeeds.
// Group and user ids are the platform's (group "10001", user "100001"); the
// implementation maps them to the IM server's addresses. Each operation
// returns false when the IM server did not take the change.
class ImModeration {
public:
    enum class Role { Member = 1, Admin = 2, Owner = 3 };
    // Who wrote a group message, as the IM server's archive knows it.
    struct MessageSender {
        enum class Status { Found, Unknown, Failed };
        Status status = Status::Failed;
        // With Found: the platform user id ("100003"), or the full address
        // of an account that is no platform user (the service's own).
        std::string userId;
    };

    virtual ~ImModeration() = default;

    virtual bool setRole(const std::string& groupId, const std::string& userId, Role role) = 0;
    // untilSeconds: the end of the mute in seconds since the epoch, -1 without end.
    virtual bool setMute(const std::string& groupId, const std::string& userId, int64_t untilSeconds) = 0;
    virtual bool liftMute(const std::string& groupId, const std::string& userId) = 0;
    // Seconds between two messages of one member in the group (0 off);
    // owners and administrators are never held.
    virtual bool setSlowMode(const std::string& groupId, int seconds) = 0;
    virtual bool takeBack(const std::string& groupId, const std::string& msgSeq,
                          const std::string& senderId, const std::string& byUserId) = 0;
    // Looks the message up in the group's archive by its archive id; Unknown
    // when the group holds no message with that id.
    virtual MessageSender messageSender(const std::string& groupId, const std::string& msgSeq) = 0;
    // A notice shown in the group as a tips line; jsonText is the notice's payload.
    virtual bool sendGroupTips(const std::string& groupId, const std::string& jsonText) = 0;

    // The archive ids of one member's messages in the group sent at or after
    // sinceMicros that are not taken back yet, oldest first, at most limit.
    // Without an archive (the default) the lookup fails: ok stays false.
    struct SenderMessages {
        bool ok = false;
        std::vector<std::string> ids;
    };
    // One member's standing messages older than the archive id beforeId (0:
    // from the newest), newest first, at most limit: id and text (the body).
    // A page may come out short of limit while older ones remain.
    struct ArchivedText {
        std::string id, text;
    };
    struct SenderHistory {
        bool ok = false;
        std::vector<ArchivedText> messages;
    };
    virtual SenderHistory senderHistory(const std::string& groupId, const std::string& userId, int64_t beforeId,
                                        int limit)
    {
        (void)groupId, (void)userId, (void)beforeId, (void)limit;
        return {};
    }
    virtual SenderMessages senderMessages(const std::string& groupId, const std::string& userId,
                                          int64_t sinceMicros, int limit)
    {
        (void)groupId, (void)userId, (void)sinceMicros, (void)limit;
        return {};
    }
};
