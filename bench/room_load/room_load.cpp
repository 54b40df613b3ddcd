/*
 * Drives one load run against a group. The constructor builds a TLS client context, an epoll set
 * and one MemberSession per account. run() then joins every member, has the observers read the
 * member list, steps through the talk rates, and reads the list again. All socket work happens in
 * loopUntil, which waits on epoll, gives each ready session its read or write turn, and runs a
 * tick closure that schedules connects or sends. Sessions report back through joined, failed,
 * stanza and watch. The per-member vectors and ledger_ are indexed by session index, which is also
 * the epoll data word.
 */
#include "room_load.h"

#include "stanza_fields.h"

#include <openssl/err.h>

#include <sys/epoll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace {

using stanza_fields::attribute;

// Most ready sockets handled per epoll_wait; any others still ready are reported again on the next
// turn.
constexpr int kMaxEvents = 512;
// epoll_wait timeout. A tick runs at least every 2 ms even when no socket is ready, which bounds
// how late a scheduled connect or send can go out.
constexpr int kTickMs = 2;
// Longest the crowd waits for the observers to be in or failed before it starts joining anyway: 10
// s.
constexpr int64_t kObserverWaitUs = 10 * 1000000;
// Must match the body prefix sendMessage writes; onMessage parses the numbers that follow it.
const std::string kBodyMark = "<body>load ";

// Monotonic clock in µs, so a wall-clock step never skews a latency or a deadline.
int64_t nowUs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// The 1, 5 and 15 minute load averages from /proc/loadavg as one string, printed beside the
// figures.
std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double ms(int64_t us) { return double(us) / 1000.0; }

// The generator's own CPU time in µs: when it nears a core, the latencies are its own.
int64_t ownCpuUs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The seconds of user and system time are added and scaled once, then both microsecond parts
    // are added.
    return (int64_t(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec
        + usage.ru_stime.tv_usec;
}

} // namespace

// Members are initialized in declaration order and server_ is declared after options_, so server_
// is built from the already moved options_.serverPids.
RoomLoad::RoomLoad(Options options, std::vector<MemberSession::Account> accounts)
    : options_(std::move(options))
    , accounts_(std::move(accounts))
    , server_(options_.serverPids)
{
    // Client context that verifies the server's certificate against caFile; every session is built
    // from it below, so it must exist first.
    tls_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(tls_, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_load_verify_locations(tls_, options_.caFile.c_str(), nullptr);
    // Partial writes let a send on a non-blocking socket return after part of its data, and a
    // moving buffer lets the retry pass a different pointer to the same bytes.
    SSL_CTX_set_mode(tls_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // The server writes each delivery as a TLS record of its own. Without
    // read-ahead OpenSSL reads a record's header and then its body, two
    // system calls a delivery plus the one that finds the socket empty;
    // with it one read takes whatever the socket holds, so the generator's
    // own cost a delivery does not cap the figures it measures.
    SSL_CTX_set_read_ahead(tls_, options_.tlsReadAhead ? 1 : 0);
    // One epoll set for every member socket; CLOEXEC keeps it out of any child process.
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    const size_t n = accounts_.size();
    // Per-member bookkeeping, with one slot per account at the same index as its session.
    registered_.assign(n, false);
    connectUs_.assign(n, 0);
    joinedUs_.assign(n, 0);
    comeBackUs_.assign(n, 0);
    for (size_t i = 0; i < n; ++i)
        sessions_.push_back(std::make_unique<MemberSession>(int(i), accounts_[i], tls_, *this));
    // Clamp the counts. With 5 accounts, 3 observers and 10 talkers, talkers becomes min(10, 5 -
    // 3) = 2, the members at indexes 3 and 4; at least one talker is always kept.
    options_.observers = std::min<int>(options_.observers, int(n));
    options_.talkers = std::max(1, std::min<int>(options_.talkers, int(n) - options_.observers));
}

RoomLoad::~RoomLoad()
{
    // Sessions are destroyed before the epoll set is closed and the TLS context freed, because
    // they were built with the context and register their sockets here.
    sessions_.clear();
    if (epoll_ >= 0)
        ::close(epoll_);
    SSL_CTX_free(tls_);
}

// Registers a session's socket for reads, plus writes when wantWrite is set. The first call for a
// session ADDs it and later ones MOD it, as tracked in registered_.
void RoomLoad::watch(MemberSession& session, bool wantWrite)
{
    epoll_event event{};
    event.events = uint32_t(EPOLLIN) | (wantWrite ? uint32_t(EPOLLOUT) : 0u);
    event.data.u32 = uint32_t(session.index());
    const bool known = registered_[size_t(session.index())];
    epoll_ctl(epoll_, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, session.fd(), &event);
    registered_[size_t(session.index())] = true;
}

void RoomLoad::joined(MemberSession& session)
{
    joinedUs_[size_t(session.index())] = nowUs();
}

// Records a session that failed at a stage. A busy-node refusal before joining that names a delay
// is not a refusal: the member is scheduled to come back after that delay. Any other failure is
// tallied in refusals_ under a key of outcome, stage and reason.
void RoomLoad::failed(MemberSession& session, MemberSession::Stage stage, const std::string& why)
{
    // A later watch for this member then ADDs its socket afresh rather than MODing it.
    registered_[size_t(session.index())] = false;
    // A failure after being in the room counts as dropped; a failure before that counts as
    // refused.
    const bool wasIn = stage == MemberSession::Stage::Joined;
    // A node busy with logins names when to come back, and the client library comes back then.
    const std::string busy = "stream error: resource-constraint";
    const size_t retryIn = why.find("retry in ");
    if (!wasIn && why.compare(0, busy.size(), busy) == 0 && retryIn != std::string::npos) {
        // Skip the nine characters of "retry in " and read the seconds. "...retry in 5" comes back
        // 5 s later; a 0, or text that does not parse, becomes 1 s.
        const int seconds = std::max(1, std::atoi(why.c_str() + retryIn + 9));
        comeBackUs_[size_t(session.index())] = nowUs() + int64_t(seconds) * 1000000;
        ++cameBack_;
        return;
    }
    // Identical failures share one key and one count, which joinAll and talk print and then clear.
    ++refusals_[std::string(wasIn ? "dropped" : "refused") + " at " + MemberSession::stageName(stage) + ": " + why];
}

// Routes each stanza by its element name. Presences are only counted, messages go to the delivery
// ledger, and iq answers are read as member-list pages only for observer sessions, whose indexes
// are below observers.
void RoomLoad::stanza(MemberSession& session, std::string_view stanza)
{
    if (stanza.compare(0, 9, "<presence") == 0)
        ++presences_;
    else if (stanza.compare(0, 8, "<message") == 0)
        onMessage(session, stanza);
    else if (stanza.compare(0, 3, "<iq") == 0 && session.index() < options_.observers)
        onMemberList(session, stanza);
}

// True once the run has lasted longer than boundSeconds since run() set startUs_; every loop
// checks it, so no phase outlives the bound.
bool RoomLoad::overBound() const
{
    return nowUs() - startUs_ > int64_t(options_.boundSeconds * 1e6);
}

// Returns true when done() holds, which is checked before each turn, and false when untilUs or the
// run's bound comes first. Each turn runs tick, then waits up to kTickMs for ready sockets and
// dispatches them.
bool RoomLoad::loopUntil(const std::function<bool()>& done, int64_t untilUs, const std::function<void()>& tick)
{
    epoll_event events[kMaxEvents];
    while (!done()) {
        if (nowUs() >= untilUs || overBound())
            return false;
        if (tick)
            tick();
        const int n = epoll_wait(epoll_, events, kMaxEvents, kTickMs);
        for (int i = 0; i < n; ++i) {
            MemberSession& session = *sessions_[events[i].data.u32];
            // Errors and hangups go to readable as well, where the session's read meets the
            // failure.
            if (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP))
                session.readable();
            // Reading may have ended the session and left it without a socket; only a live one
            // gets its write turn.
            if (session.fd() >= 0 && (events[i].events & EPOLLOUT))
                session.writable();
        }
    }
    return true;
}

// One flag per member for who is in the room right now; sendMessage hands it to the ledger with
// each message.
std::vector<bool> RoomLoad::inRoom() const
{
    std::vector<bool> in(sessions_.size());
    for (size_t i = 0; i < sessions_.size(); ++i)
        in[i] = sessions_[i]->stage() == MemberSession::Stage::Joined;
    return in;
}

int RoomLoad::joinedCount() const
{
    return int(std::count_if(sessions_.begin(), sessions_.end(),
                             [](const auto& s) { return s->stage() == MemberSession::Stage::Joined; }));
}

// Connects every member on the join-rate schedule, observers first, and waits until each is in the
// room or has failed with no come-back pending. It then prints join times, stuck members, refusals
// and the server's memory and CPU cost. Returns true only when every member is in the room.
bool RoomLoad::joinAll()
{
    const int n = int(sessions_.size());
    // Server RSS and CPU taken before the joins, so the difference afterwards can be charged to
    // the members.
    const int64_t rss0 = server_.rssKb(), cpu0 = server_.cpuUs(), start = nowUs();
    // Index of the next member to connect; every member below it has been started.
    int next = 0;
    // Done when all members were started and each is either joined or failed with no come-back
    // pending.
    const auto settled = [&] {
        return next == n && std::all_of(sessions_.begin(), sessions_.end(), [&](const auto& s) {
                   return s->stage() == MemberSession::Stage::Joined
                       || (s->stage() == MemberSession::Stage::Failed && !comeBackUs_[size_t(s->index())]);
               });
    };
    // The observers go first and are in before the crowd comes: a full room must not leave them outside.
    const auto observersSettled = [&] {
        return std::all_of(sessions_.begin(), sessions_.begin() + options_.observers, [](const auto& s) {
            return s->stage() == MemberSession::Stage::Joined || s->stage() == MemberSession::Stage::Failed;
        });
    };
    // Zero until the crowd, the members after the observers, may start; after that, the time the
    // crowd's schedule counts from.
    int64_t crowdStart = 0;
    // Tick of the join loop: restart the members due to come back, then start each member whose
    // time has come.
    const auto connectDue = [&] {
        const int64_t now = nowUs();
        // Restart the members whose come-back time has arrived, on the same port they were dealt
        // first.
        for (int i = 0; i < next; ++i) {
            if (comeBackUs_[size_t(i)] && now >= comeBackUs_[size_t(i)]) {
                comeBackUs_[size_t(i)] = 0;
                sessions_[size_t(i)]->start(options_.ports[size_t(i) % options_.ports.size()]);
            }
        }
        // At the first crowd member, hold until the observers settle or 10 s have passed.
        if (next == options_.observers && !crowdStart) {
            if (!observersSettled() && now - start < kObserverWaitUs)
                return;
            // Backdate the crowd's start so that member next is due now. With 3 observers at 100
            // joins/s, crowdStart is now - 30 ms, so member 3 goes at once and member 4 10 ms
            // later. A rate of 0 is divided as 1 only here; the loop below ignores the schedule in
            // that case.
            crowdStart = now - int64_t(next * 1e6 / std::max(options_.joinRate, 1.0));
        }
        // Observers count from the start of joinAll, the crowd from crowdStart.
        const int64_t base = crowdStart ? crowdStart : start;
        // Start every member now due. Member i goes at base + i/joinRate seconds, or all go at
        // once when joinRate is 0 or less; ports are dealt round-robin.
        while (next < n && (options_.joinRate <= 0 || now >= base + int64_t(next * 1e6 / options_.joinRate))) {
            // Without crowdStart the gate for the observers is still shut.
            if (next == options_.observers && !crowdStart)
                break;
            // Connect time for the join latency; a member that comes back keeps this first time.
            connectUs_[size_t(next)] = now;
            sessions_[size_t(next)]->start(options_.ports[size_t(next) % options_.ports.size()]);
            ++next;
        }
    };
    // inTime is false when the join timeout or the run's bound cut the wait short.
    const bool inTime = loopUntil(settled, start + int64_t(options_.joinTimeoutSeconds * 1e6), connectDue);
    const int joined = joinedCount();
    std::vector<uint32_t> joinMs;
    int64_t lastJoin = start;
    // Join latency of each member in the room, in ms. A member that came back counts from its
    // first connect, so its wait is included. lastJoin ends as the latest join time.
    for (int i = 0; i < n; ++i) {
        if (joinedUs_[size_t(i)]) {
            joinMs.push_back(uint32_t((joinedUs_[size_t(i)] - connectUs_[size_t(i)]) / 1000));
            lastJoin = std::max(lastJoin, joinedUs_[size_t(i)]);
        }
    }
    std::printf("join: %d of %d members in the room after %.1f s%s (join rate %.0f/s); each join p50 %u ms, p99 %u ms\n",
                joined, n, double(lastJoin - start) / 1e6, inTime ? "" : " (timed out waiting for the rest)",
                options_.joinRate, DeliveryLedger::percentile(joinMs, 0.5), DeliveryLedger::percentile(joinMs, 0.99));
    // Members that are neither in the room nor failed when the loop ended.
    const int onTheWay = n - joined - int(std::count_if(sessions_.begin(), sessions_.end(), [](const auto& s) {
                                             return s->stage() == MemberSession::Stage::Failed;
                                         }));
    if (onTheWay > 0) {
        // Where they are stuck tells a lost answer from a slow server.
        std::map<std::string, int> byStage;
        // Count the members that never joined and have not failed, by stage name; the map prints
        // the stages in sorted order.
        for (int i = 0; i < n; ++i) {
            const auto stage = sessions_[size_t(i)]->stage();
            if (!joinedUs_[size_t(i)] && stage != MemberSession::Stage::Failed)
                ++byStage[MemberSession::stageName(stage)];
        }
        std::string where;
        for (const auto& [stage, count] : byStage)
            where += (where.empty() ? "" : ", ") + stage + " " + std::to_string(count);
        std::printf("join: %d members still on their way after %.0f s (%s)\n", onTheWay, options_.joinTimeoutSeconds,
                    where.c_str());
    }
    // Average number of presences a member received during the joins; presences_ counts every one,
    // across all members.
    std::printf("join: presence stanzas received while joining: %.0f a member (%lld in all)\n",
                n ? double(presences_) / n : 0.0, static_cast<long long>(presences_));
    if (cameBack_ > 0)
        std::printf("join: %d times a member was turned away by a busy node and came back when it said\n", cameBack_);
    for (const auto& [why, count] : refusals_)
        std::printf("join: %d %s\n", count, why.c_str());
    // Runs only when there are server pids and someone is in the room, which keeps the per-member
    // divisions off zero. For example, 50000 KB of RSS growth over 500 members in is 100 KB a
    // member.
    if (!server_.empty() && joined > 0) {
        const int64_t rss1 = server_.rssKb(), cpu1 = server_.cpuUs();
        // Refused members cost the server too: with refusals, per member in and per member that came differ.
        std::printf("server: RSS %lld -> %lld KB, %.1f KB a member in the room (%.1f a member that came); "
                    "CPU %.2f ms a join (%.2f a member that came)   [load %s]\n",
                    static_cast<long long>(rss0), static_cast<long long>(rss1), double(rss1 - rss0) / joined,
                    double(rss1 - rss0) / n, double(cpu1 - cpu0) / 1000.0 / joined, double(cpu1 - cpu0) / 1000.0 / n,
                    loadAverage().c_str());
    }
    // These refusals are printed already; each talk step prints only its own.
    refusals_.clear();
    return joined == n;
}

// Sends one member-list request for an observer. The id carries the number of pages already
// answered, so each page's request differs, and onMemberList recognises them by the prefix. The
// first page asks offset='0' and later ones after='cursor', each with limit pageSize.
void RoomLoad::askMemberPage(int observer, const std::string& after)
{
    MemberListReading& list = lists_[size_t(observer)];
    // A server answering the whole list at once ignores offset and limit.
    sessions_[size_t(observer)]->send("<iq type='get' id='members" + std::to_string(list.pages) + "' to='"
                                      + options_.domain + "'><query xmlns='urn:velmo:members:0' room='"
                                      + options_.roomJid + "' " + (after.empty() ? "offset='0" : "after='" + after)
                                      + "' limit='" + std::to_string(options_.pageSize) + "'/></iq>");
}

// Handles an observer's member-list answer. An error ends the reading with its condition name. A
// result adds the page's size and member count, then either asks for the next page or, with no
// cursor, marks the reading done.
void RoomLoad::onMemberList(MemberSession& session, std::string_view stanza)
{
    MemberListReading& list = lists_[size_t(session.index())];
    // Answers that arrive after the reading is over, and iqs that askMemberPage did not ask, are
    // ignored.
    if (list.done || attribute(stanza, "id").rfind("members", 0) != 0)
        return;
    const int64_t now = nowUs();
    if (attribute(stanza, "type") != "result") {
        const size_t error = stanza.find("<error");
        // The condition is the first element inside <error: for "<error type='cancel'><forbidden
        // .../>" it reads "forbidden", and "?" when there is none.
        const size_t condition = error == std::string_view::npos ? error : stanza.find('<', error + 1);
        list.error = "refused: "
            + std::string(condition == std::string_view::npos
                              ? std::string_view("?")
                              : stanza.substr(condition + 1, stanza.find_first_of(" />", condition) - condition - 1));
        list.done = true;
        return;
    }
    ++list.pages;
    // sentUs is set once, before the first request, so this is the first page's round trip, while
    // answeredUs - sentUs later covers the whole list.
    if (list.pages == 1)
        list.firstPageUs = now - list.sentUs;
    list.bytes += int(stanza.size());
    // Counts the member elements in this page by their start tag.
    for (size_t at = stanza.find("<member "); at != std::string_view::npos; at = stanza.find("<member ", at + 1))
        ++list.items;
    const size_t query = stanza.find("<query");
    if (query != std::string_view::npos) {
        const std::string online = attribute(stanza.substr(query), "online");
        // Online count taken from the first page that carries one; -1 means none yet.
        if (!online.empty() && list.online < 0)
            list.online = std::stoi(online);
        // The cursor of the following page; 0 (or none) after the last.
        const std::string next = attribute(stanza.substr(query), "next");
        if (!next.empty() && next != "0") {
            askMemberPage(session.index(), next);
            return;
        }
    }
    list.answeredUs = now;
    list.done = true;
}

// Has each observer read the whole member list at the same time, waits up to 30 s for all of them,
// and prints each reading's times, size and shown online count beside how many are really in the
// room. run calls it before and after the talk steps, so the readings are reset each time.
void RoomLoad::readMemberLists()
{
    lists_.assign(size_t(options_.observers), {});
    // truth is counted once, before the readings, as the figure the shown online count is set
    // against.
    const int truth = joinedCount();
    const int64_t start = nowUs();
    for (int o = 0; o < options_.observers; ++o) {
        // An observer that is not in the room is marked done with an error, so the wait below does
        // not hang on it.
        if (sessions_[size_t(o)]->stage() != MemberSession::Stage::Joined) {
            lists_[size_t(o)].done = true;
            lists_[size_t(o)].error = "observer not in the room";
            continue;
        }
        lists_[size_t(o)].sentUs = nowUs();
        askMemberPage(o, {});
    }
    loopUntil([&] { return std::all_of(lists_.begin(), lists_.end(), [](const auto& l) { return l.done; }); },
              start + 30 * 1000000);
    for (int o = 0; o < options_.observers; ++o) {
        const MemberListReading& l = lists_[size_t(o)];
        if (!l.error.empty() || !l.done) {
            std::printf("member list (observer %d): %s\n", o + 1, l.done ? l.error.c_str() : "no answer within 30 s");
            continue;
        }
        std::printf("member list (observer %d): first page %.1f ms, %d pages, %d members, %d KB, all in %.1f ms; "
                    "online shown %d, truth %d\n",
                    o + 1, ms(l.firstPageUs), l.pages, l.items, l.bytes / 1024, ms(l.answeredUs - l.sentUs), l.online,
                    truth);
    }
}

// Sends message seq of a step from the talkers in turn, with seq modulo talkers picking the first
// to try. With 3 observers and 2 talkers, seq 7 tries member 4 and then member 3. If no talker is
// in the room, the message is neither sent nor recorded.
void RoomLoad::sendMessage(int step, int64_t seq)
{
    // Talkers come after the observers; one that is not in the room is skipped.
    const int first = options_.observers;
    for (int tries = 0; tries < options_.talkers; ++tries) {
        const int talker = first + int((seq + tries) % options_.talkers);
        MemberSession& session = *sessions_[size_t(talker)];
        if (session.stage() != MemberSession::Stage::Joined)
            continue;
        // The ledger gets the message together with who is in the room at send time.
        ledger_->sent(seq, inRoom());
        // The id and body carry step, seq and the send time in µs; onMessage reads them back to
        // time the delivery.
        session.send("<message to='" + options_.roomJid + "' type='groupchat' id='load-" + std::to_string(step) + "-"
                     + std::to_string(seq) + "'><body>load " + std::to_string(step) + " " + std::to_string(seq) + " "
                     + std::to_string(nowUs()) + "</body></message>");
        return;
    }
}

// Times one delivery. It reads step, seq and send time after the body mark, ignores messages from
// other steps or when no ledger exists, and records the receipt for this member with its latency
// in µs, a negative value becoming 0.
void RoomLoad::onMessage(MemberSession& session, std::string_view stanza)
{
    const size_t at = stanza.find(kBodyMark);
    if (at == std::string_view::npos || !ledger_)
        return;
    long long step = -1, seq = -1, sentUs = 0;
    // 64 characters hold the three numbers; substr stops at the stanza's end if the stanza is
    // shorter.
    const std::string body(stanza.substr(at + kBodyMark.size(), 64));
    // Late arrivals from an earlier step carry that step's number and are dropped here, so each
    // ledger counts only its own step's messages.
    if (std::sscanf(body.c_str(), "%lld %lld %lld", &step, &seq, &sentUs) != 3 || step != ledgerStep_)
        return;
    lastReceiptUs_ = nowUs();
    ledger_->received(seq, session.index(), uint32_t(std::max<int64_t>(0, lastReceiptUs_ - sentUs)));
}

// Runs one step. It sends rate × talkSeconds messages evenly spaced, waits up to drainSeconds for
// deliveries, then prints one table row. The row shows delivery rate, latencies, losses, the CPU
// and run-queue wait of both the server and the generator, and the load average.
bool RoomLoad::talk(double rate, int step)
{
    // A fresh ledger for each step, with one slot per member.
    ledger_ = std::make_unique<DeliveryLedger>(int(sessions_.size()));
    ledgerStep_ = step;
    const int64_t cpu0 = server_.cpuUs(), own0 = ownCpuUs(), start = nowUs();
    const int64_t serverWait0 = server_.waitUs(), ownWait0 = ServerProbe::runQueueWaitUs(0);
    // At 2 msg/s for 20 s this is 40 messages, one every 500 ms.
    const int64_t total = int64_t(rate * options_.talkSeconds);
    int64_t seq = 0;
    // Sending may run one second past talkSeconds. The tick sends every message already due, so a
    // slow turn catches up in a burst.
    loopUntil([&] { return seq >= total; }, start + int64_t(options_.talkSeconds * 1e6) + 1000000, [&] {
        while (seq < total && nowUs() >= start + int64_t(double(seq) * 1e6 / rate))
            sendMessage(step, seq++);
    });
    const int64_t sendEnd = nowUs();
    // Whatever has not arrived when the drain ends counts as lost.
    loopUntil([&] { return ledger_->complete(); }, sendEnd + int64_t(options_.drainSeconds * 1e6));
    const int64_t cpu1 = server_.cpuUs();
    const DeliveryLedger::Summary s = ledger_->summary();
    // Over the time from the first send to the last receipt, not the wait after it.
    const double deliveriesPerSecond =
        double(s.delivered + s.duplicated) / (double(std::max(lastReceiptUs_, sendEnd) - start) / 1e6);
    // Server CPU µs for each delivered copy.
    const double cpuPerDelivery = s.delivered ? double(cpu1 - cpu0) / double(s.delivered) : 0;
    // Below 100 % while deliveries fall behind: the server waited for a core, or one process held everyone up.
    const double elapsedUs = double(nowUs() - start);
    // CPU summed over every server process and thread, so 100 is one core's worth and several busy
    // cores read above it.
    const double serverCpuPercent = 100.0 * double(cpu1 - cpu0) / elapsedUs;
    const int64_t ownUs = ownCpuUs() - own0;
    const double ownCpuPercent = 100.0 * double(ownUs) / elapsedUs;
    // The generator's own cost of a delivery (one TLS record read, split and timed): far below the
    // server's, and a share of a core far from 100 %, when the generator is not what holds deliveries back.
    const double ownPerDelivery = s.delivered ? double(ownUs) / double(s.delivered) : 0;
    // Ready to run but without a core (summed over threads): high while the CPU shares stay low means
    // the machine, not the server's or the generator's own work, held deliveries back.
    const double serverWaitPercent = 100.0 * double(server_.waitUs() - serverWait0) / elapsedUs;
    // pid 0 measures the generator's own threads.
    const double ownWaitPercent = 100.0 * double(ServerProbe::runQueueWaitUs(0) - ownWait0) / elapsedUs;
    std::printf("%5d %7.1f %6lld %8.0f | %8.1f %8.1f %8.1f | %6lld %5lld %5lld | %8.1f %5.0f %5.0f | %5.0f %6.1f %5.0f | %s\n",
                joinedCount(), rate,
                static_cast<long long>(s.messages), deliveriesPerSecond, s.p50Us / 1000.0, s.p99Us / 1000.0,
                s.maxUs / 1000.0, static_cast<long long>(s.lost), static_cast<long long>(s.duplicated),
                static_cast<long long>(s.unexpected), cpuPerDelivery, serverCpuPercent, serverWaitPercent,
                ownCpuPercent, ownPerDelivery, ownWaitPercent, loadAverage().c_str());
    // Flushed so each row appears while the run goes on, even when output goes to a pipe.
    std::fflush(stdout);
    for (const auto& [why, count] : refusals_)
        std::printf("  %d %s\n", count, why.c_str());
    refusals_.clear();
    // The step passes only if messages were sent, none was lost, and p99 is within kneeP99Ms
    // (converted to µs).
    return s.messages > 0 && s.lost == 0 && s.p99Us <= options_.kneeP99Ms * 1000;
}

// Runs the phases in order and returns 0 only when every member joined and the bound was never
// reached.
int RoomLoad::run()
{
    // The bound counts from here; overBound reads this value.
    startUs_ = nowUs();
    const bool allIn = joinAll();
    std::fflush(stdout);
    // Out of time during the joins, so nothing else runs.
    if (overBound())
        return 1;
    readMemberLists();
    std::printf("members    rate   msgs  deliv/s |  p50 ms   p99 ms   max ms |   lost   dup extra | "
                "srv µs/del cpu%% wait%% | gen%% µs/del wait%% | load\n");
    double knee = 0;
    int step = 0;
    // Rates run in the given order until one fails or the room is empty. knee is the last rate
    // that passed, or 0 if the first one failed.
    for (const double rate : options_.rates) {
        if (overBound() || joinedCount() == 0)
            break;
        if (!talk(rate, step++))
            break;
        knee = rate;
    }
    std::printf("knee: %.1f msg/s with p99 <= %.0f ms and nothing lost, at %d members in the room\n", knee,
                options_.kneeP99Ms, joinedCount());
    // Read the member list again, under the room as the talk steps left it.
    readMemberLists();
    if (overBound())
        std::printf("the run reached its bound of %.0f s\n", options_.boundSeconds);
    return allIn && !overBound() ? 0 : 1;
}
