/*
 * Keeps one Send per message key, stamped with the fault current when it was said, and updates it
 * as the sender's answer and live deliveries arrive. report() then joins these sends with the
 * archive by key. It counts, per fault, what was confirmed, refused, left unanswered, lost,
 * doubled or kept despite a refusal, and checks each member's view against the archive's ids and
 * take-backs. beginFault must come before the sends it should cover, and report expects faultNames
 * and recoverySeconds to cover every fault number stamped.
 */
#include "message_ledger.h"

#include "delivery_ledger.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace {

// The three load averages for the totals line; if the file cannot be read, the result is only the
// two spaces.
std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Caps the number of per-member mismatch lines that report prints.
constexpr int kMembersShown = 5;

// An archive id (µs since the epoch) as the time of day, UTC.
std::string clock(uint64_t archiveId)
{
    // For example, id 3723456789 is 3723 s, printed as 01:02:03, and 3723456 % 1000 gives the .456
    // milliseconds.
    const time_t seconds = time_t(archiveId / 1000000);
    tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", parts.tm_hour, parts.tm_min, parts.tm_sec,
                  int(archiveId / 1000 % 1000));
    return text;
}

} // namespace

void MessageLedger::said(const std::string& key, int sender, int64_t sentUs, uint64_t takesBack)
{
    // operator[] creates the send, or overwrites these fields for a repeated key while leaving its
    // answer and archive id as they were.
    Send& send = sends_[key];
    send.sender = sender;
    send.fault = fault_;
    send.sentUs = sentUs;
    send.takesBack = takesBack;
}

void MessageLedger::confirmed(const std::string& key, uint64_t archiveId)
{
    auto it = sends_.find(key);
    // Answers for keys never said are dropped, here and in refused and unanswered.
    if (it == sends_.end())
        return;
    it->second.answer = Answer::Confirmed;
    it->second.archiveId = archiveId;
}

void MessageLedger::refused(const std::string& key, const std::string& why)
{
    auto it = sends_.find(key);
    if (it == sends_.end())
        return;
    it->second.answer = Answer::Refused;
    // Refusals are tallied by reason, and the report prints one line for each reason.
    ++refusals_[why];
}

void MessageLedger::unanswered(const std::string& key)
{
    auto it = sends_.find(key);
    // Only an Awaiting send becomes Unanswered, so a late connection loss cannot undo a
    // confirmation or a refusal.
    if (it != sends_.end() && it->second.answer == Answer::Awaiting)
        it->second.answer = Answer::Unanswered;
}

void MessageLedger::delivered(const std::string& key, int64_t latencyUs)
{
    // Latency is filed under the fault current when the message was sent, not when it arrived, and
    // is clamped to fit 32 bits.
    auto it = sends_.find(key);
    if (it != sends_.end())
        latencies_[it->second.fault].push_back(uint32_t(std::min<int64_t>(latencyUs, UINT32_MAX)));
}

uint32_t MessageLedger::p99Us(int fault) const
{
    auto it = latencies_.find(fault);
    // 0 when no delivery was recorded for that fault.
    return it == latencies_.end() ? 0 : DeliveryLedger::percentile(it->second, 0.99);
}

bool MessageLedger::report(const Archive& archive, const std::vector<const ChaosMember*>& members,
                           const std::vector<std::string>& faultNames, const std::vector<double>& recoverySeconds) const
{
    std::map<std::string, std::vector<uint64_t>> archived; // key -> archive ids
    for (const ChaosMember::Entry& e : archive.entries)
        archived[e.key].push_back(e.archiveId);
    // Slot 0 counts sends made before the first fault, and slot i counts the i-th fault.
    std::vector<Figures> figures(faultNames.size() + 1);
    for (const auto& [key, send] : sends_) {
        Figures& f = figures[size_t(send.fault)];
        // A key archived more than once counts as doubled, whatever the sender was told.
        const size_t copies = archived.count(key) ? archived.at(key).size() : 0;
        ++f.sent;
        f.doubled += copies > 1;
        switch (send.answer) {
        case Answer::Confirmed:
            ++f.confirmed;
            // Confirmed but never archived counts as lost.
            f.lost += copies == 0;
            break;
        case Answer::Refused:
            // Refused yet kept: the sender was told a lie.
            if (copies) ++f.phantom; else ++f.failedHonestly;
            break;
        case Answer::Unanswered:
            // The connection went first: kept or not, the sender knows it was not told.
            if (copies) ++f.keptUnanswered; else ++f.failedHonestly;
            break;
        case Answer::Awaiting:
            // Still awaiting at report time counts as pending, which fails the run.
            ++f.pending;
            break;
        }
    }
    // Every member's view against the archive: the same ids, each once, in order.
    std::set<uint64_t> archiveIds;
    std::map<uint64_t, int> faultOfId;
    for (const ChaosMember::Entry& e : archive.entries) {
        archiveIds.insert(e.archiveId);
        auto send = sends_.find(e.key);
        // Archived messages that no send knows of are charged to slot 0.
        faultOfId[e.archiveId] = send == sends_.end() ? 0 : send->second.fault;
    }
    int membersWrong = 0, extra = 0, outOfOrder = 0, gotTwice = 0, takeBacksMissed = 0;
    for (const ChaosMember* m : members) {
        std::set<uint64_t> seen;
        int extraHere = 0;
        for (const ChaosMember::Entry& e : m->view())
            if (!archiveIds.count(e.archiveId)) ++extraHere; else seen.insert(e.archiveId);
        // Ids a member holds that the archive lacks count as extra, while duplicates in its view
        // collapse into the set.
        extra += extraHere;
        int missing = 0;
        uint64_t firstMissing = 0, lastMissing = 0;
        for (const uint64_t id : archiveIds) {
            if (!seen.count(id)) {
                ++missing;
                ++figures[size_t(faultOfId[id])].missingFromViews;
                // archiveIds iterates in ascending order, so the first missing id met is the
                // earliest; an id of 0 would not be kept as the first.
                firstMissing = firstMissing ? firstMissing : id;
                lastMissing = id;
            }
        }
        // This is checked before the member is added to membersWrong, so only the first five
        // members wrong by missing or extra ids are printed.
        if ((missing || extraHere) && membersWrong < kMembersShown)
            std::printf("member %d (%d connections) misses %d messages archived from %s to %s; holds %d not archived\n",
                        m->index(), m->connections(), missing, missing ? clock(firstMissing).c_str() : "-",
                        missing ? clock(lastMissing).c_str() : "-", extraHere);
        // Each archived take-back this member never applied counts against it.
        int missedHere = 0;
        for (const uint64_t target : archive.takenBack)
            missedHere += !m->takenBack().count(target);
        takeBacksMissed += missedHere;
        outOfOrder += m->outOfOrder();
        gotTwice += m->gotTwice();
        // A view is ordered by archive id and holds each id once, as the window shows it: live
        // copies out of order or twice on the wire are counted, not held against it.
        membersWrong += missing || missedHere || extraHere;
    }
    std::printf("\nper fault        sent confirmed failed kept-unanswered  lost doubled phantom pending missing-in-views"
                "  p99 ms  recovered\n");
    Figures total;
    for (size_t i = 0; i < figures.size(); ++i) {
        const Figures& f = figures[i];
        const std::string name = i == 0 ? "before the first fault" : faultNames[i - 1];
        // The recovered column shows NOT RECOVERED for a negative time; otherwise it shows
        // to_string's six decimals cut to five characters, so 3.5 prints as 3.500 s and 12.345678
        // as 12.34 s.
        std::printf("%2zu %-44s\n   %13lld %9lld %6lld %15lld %5lld %7lld %7lld %7lld %16lld %7.1f  %s\n", i,
                    name.c_str(), static_cast<long long>(f.sent), static_cast<long long>(f.confirmed),
                    static_cast<long long>(f.failedHonestly), static_cast<long long>(f.keptUnanswered),
                    static_cast<long long>(f.lost), static_cast<long long>(f.doubled),
                    static_cast<long long>(f.phantom), static_cast<long long>(f.pending),
                    static_cast<long long>(f.missingFromViews), p99Us(int(i)) / 1000.0,
                    i == 0 ? "-" : recoverySeconds[i - 1] < 0 ? "NOT RECOVERED"
                                                              : (std::to_string(recoverySeconds[i - 1]).substr(0, 5) + " s").c_str());
        total.sent += f.sent; total.confirmed += f.confirmed; total.failedHonestly += f.failedHonestly;
        total.keptUnanswered += f.keptUnanswered; total.lost += f.lost; total.doubled += f.doubled;
        total.phantom += f.phantom; total.pending += f.pending; total.missingFromViews += f.missingFromViews;
    }
    for (const auto& [why, count] : refusals_)
        std::printf("   refused %d times: %s\n", count, why.c_str());
    std::printf("total: %lld sent, %lld confirmed, %lld failed and told so, %lld kept without an answer, %lld lost, "
                "%lld doubled, %lld refused yet kept, %lld without an answer at the end   [load %s]\n",
                static_cast<long long>(total.sent), static_cast<long long>(total.confirmed),
                static_cast<long long>(total.failedHonestly), static_cast<long long>(total.keptUnanswered),
                static_cast<long long>(total.lost), static_cast<long long>(total.doubled),
                static_cast<long long>(total.phantom), static_cast<long long>(total.pending), loadAverage().c_str());
    std::printf("views: %zu members against %zu archived messages and %zu take-backs: %d members differ "
                "(%lld missing, %d not archived, %d take-backs not applied); on the wire %d live copies came out of archive "
                "order and %d twice\n",
                members.size(), archive.entries.size(), archive.takenBack.size(), membersWrong,
                static_cast<long long>(total.missingFromViews), extra, takeBacksMissed, outOfOrder, gotTwice);
    // Honest refusals, messages kept after the connection dropped, and live copies out of order or
    // received twice do not fail the run. The run also fails when nothing was sent or confirmed.
    return total.lost == 0 && total.doubled == 0 && total.phantom == 0 && total.pending == 0 && membersWrong == 0
        && extra == 0 && total.sent > 0 && total.confirmed > 0;
}
