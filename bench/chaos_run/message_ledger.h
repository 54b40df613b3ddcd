#pragma once

#include "chaos_member.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// Every message and take-back of a chaos run: who sent it, in which fault's
// time, what the sender was told (confirmed, refused, no answer), and the
// live deliveries' latencies per fault. At the end it holds the archive
// against the senders' answers and every member's view of the room.
class MessageLedger {
public:
    enum class Answer { Awaiting, Confirmed, Refused, Unanswered };

    struct Send {
        int sender = 0;
        int fault = 0;           // 0: before the first fault
        int64_t sentUs = 0;
        uint64_t takesBack = 0;  // the archive id a take-back names
        Answer answer = Answer::Awaiting;
        uint64_t archiveId = 0;
    };

    struct Archive {
        std::vector<ChaosMember::Entry> entries; // after the run's baseline, in archive order
        std::set<uint64_t> takenBack;
    };

    // Sends from now on count for this fault (1, 2, ...).
    void beginFault(int fault) { fault_ = fault; }
    int fault() const { return fault_; }
    void said(const std::string& key, int sender, int64_t sentUs, uint64_t takesBack = 0);
    void confirmed(const std::string& key, uint64_t archiveId);
    void refused(const std::string& key, const std::string& why);
    void unanswered(const std::string& key);
    void delivered(const std::string& key, int64_t latencyUs);
    // Deliveries to members chosen by the caller (the storm's survivors) since the last call.
    const std::map<std::string, Send>& sends() const { return sends_; }
    uint32_t p99Us(int fault) const;
    std::map<std::string, int> refusals() const { return refusals_; }

    // Prints a line per fault and the totals; true when nothing was lost,
    // doubled or shown wrongly anywhere.
    bool report(const Archive& archive, const std::vector<const ChaosMember*>& members,
                const std::vector<std::string>& faultNames, const std::vector<double>& recoverySeconds) const;

private:
    struct Figures {
        int64_t sent = 0, confirmed = 0, failedHonestly = 0, keptUnanswered = 0, lost = 0, doubled = 0, phantom = 0,
                pending = 0, missingFromViews = 0;
        std::vector<uint32_t> latenciesUs;
    };

    std::map<std::string, Send> sends_;
    std::map<int, std::vector<uint32_t>> latencies_;
    std::map<std::string, int> refusals_;
    int fault_ = 0;
};
