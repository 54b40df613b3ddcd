#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ApiStore;

// Who did what to whom in a group, and when: every moderation step the
// service carries out is written here once it has taken effect, and the
// group's owner and administrators read it back, newest first, a page at a
// time. Rows are never changed; ids grow, so a page ends where the next
// one starts (before = the last id read).
class ModerationLog {
public:
    // Stored by name (the text of actionName), so new kinds need no migration.
    enum class Action { Mute, Unmute, TakeBack, CleanUp, RoleChange, SlowMode };

    struct Entry {
        int64_t id = 0;
        std::string groupId;
        int64_t actor = 0;   // the platform user who acted
        int64_t target = 0;  // the member acted on; 0 for the group as a whole (slow mode)
        std::string action;  // actionName(...)
        std::string detail;  // a JSON object, by action: {"until"}, {"msgSeq"}, {"within","count"}, {"role"}, {"seconds"}
        int64_t at = 0;      // seconds since the epoch
    };

    static const char* actionName(Action action);

    explicit ModerationLog(ApiStore& store);

    // detailJson: a JSON object as text ("{}" when there is nothing to add).
    void record(const std::string& groupId, int64_t actor, int64_t target, Action action,
                const std::string& detailJson, int64_t atSeconds);
    // Newest first: entries with an id below beforeId (0: from the newest), at most limit.
    std::vector<Entry> page(const std::string& groupId, int64_t beforeId, int limit);

private:
    ApiStore& store_;
};
