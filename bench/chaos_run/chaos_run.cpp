/*
 * Drives a seeded chaos benchmark against a multi-node server stack from one single-threaded epoll
 * loop. run first reads the newest archive id with a separate reader session, joins the talkers,
 * then lets loopUntil tick the members and the run; tick sends at a steady rate and injects,
 * watches, restores and finishes one fault at a time. Member callbacks feed the MessageLedger and
 * the storm figures, while the reader's callbacks page through the archive. Once talk stops and
 * members settle, the archive after the baseline is read again and the ledger compares it with
 * every member's view to decide PASS or FAIL.
 */
#include "chaos_run.h"

#include "delivery_ledger.h"
#include "stanza_text.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace {

constexpr int kMaxEvents = 512;
// epoll_wait timeout, so the 20 ms ticks run at most about 2 ms late even when no socket has
// traffic.
constexpr int kTickMs = 2;
constexpr int64_t kSecondUs = 1000000;
// Members and the run's own tick are driven at most once every 20 ms, not on every loop pass.
constexpr int64_t kMemberTickUs = 20000;
constexpr int64_t kTakeBackWindowUs = 30 * kSecondUs; // well inside the server's minute
// Page size for the full archive read; the newest-only read asks for a single result instead.
constexpr int kReaderPage = 200;

// Truncates toward zero; at a rate of 5 messages a second, us(1.0 / 5) gives 200000.
int64_t us(double seconds) { return int64_t(seconds * double(kSecondUs)); }

// Gives the first three fields of /proc/loadavg; if the file cannot be read the strings stay empty
// and the result is just two spaces.
std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Wall-clock UTC time as HH:MM:SS.mmm; the milliseconds are tv_nsec / 1000000, so 123456789 ns
// prints as 123.
std::string timeOfDay()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    gmtime_r(&now.tv_sec, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", parts.tm_hour, parts.tm_min, parts.tm_sec,
                  int(now.tv_nsec / 1000000));
    return text;
}

} // namespace

// plan_ gets its own seed derived from options.seed, so for a fixed seed both the fault sequence
// and the send pattern repeat.
ChaosRun::ChaosRun(Options options, std::vector<MemberSession::Account> accounts, StackControl& stack)
    : options_(std::move(options))
    , accounts_(std::move(accounts))
    , stack_(stack)
    , random_(options_.seed)
    , plan_(options_.seed ^ 0x9e3779b97f4a7c15ull, stack.nodes(), stack.instances(), options_.faults)
{
    // ports_[k - 1] holds node k's port; every portIndex compared later is this 0-based position.
    for (int k = 1; k <= stack_.nodes(); ++k)
        ports_.push_back(stack_.nodePort(k));
    tls_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(tls_, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_load_verify_locations(tls_, options_.caFile.c_str(), nullptr);
    // Sockets are nonblocking, so an SSL write may go out in part and be retried with a different
    // buffer address; both modes allow that.
    SSL_CTX_set_mode(tls_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // One epoll instance serves every member and the archive reader.
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    // The last account reads the archive; the new logins come before it.
    const int members = int(accounts_.size()) - 1;
    // With 10 accounts and newLogins 2: members is 9, talkers_ is 7, members 7 and 8 log in only
    // after a storm, and account 9 is the reader.
    talkers_ = members - options_.newLogins;
    // Each member's seed mixes the run seed with its index, so members draw differently yet repeat
    // for the same seed.
    for (int i = 0; i < members; ++i)
        members_.push_back(std::make_unique<ChaosMember>(i, accounts_[size_t(i)], tls_, ports_, options_.backoff,
                                                         options_.seed * 1000003 + uint64_t(i), *this));
}

ChaosRun::~ChaosRun()
{
    // Sessions are destroyed before the epoll fd is closed and the TLS context freed, since they
    // were handed both.
    reader_.reset();
    members_.clear();
    if (epoll_ >= 0)
        ::close(epoll_);
    SSL_CTX_free(tls_);
}

void ChaosRun::watchFd(int fd, int member, bool wantWrite, bool known)
{
    epoll_event event{};
    event.events = uint32_t(EPOLLIN) | (wantWrite ? uint32_t(EPOLLOUT) : 0u);
    event.data.u32 = uint32_t(member);
    // known selects MOD over ADD; the member index in data.u32 is what loopUntil uses to dispatch
    // the event.
    epoll_ctl(epoll_, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event);
}

// The reader always uses index members_.size(); its first call ADDs the fd and later calls MOD it,
// and readArchive clears readerKnown_ for each new session.
void ChaosRun::watch(MemberSession& session, bool wantWrite)
{
    watchFd(session.fd(), int(members_.size()), wantWrite, readerKnown_);
    readerKnown_ = true;
}

// A confirmation whose key the ledger never recorded stops after the ledger call. Otherwise
// lastConfirmedSentUs_ keeps the newest confirmed send time, which watchFault uses to see traffic
// confirmed after a restore, and plain messages become take-back candidates.
void ChaosRun::confirmed(int member, const std::string& key, uint64_t archiveId)
{
    ledger_.confirmed(key, archiveId);
    const auto& sends = ledger_.sends();
    auto it = sends.find(key);
    if (it == sends.end())
        return;
    lastConfirmedSentUs_ = std::max(lastConfirmedSentUs_, it->second.sentUs);
    if (!it->second.takesBack)
        recent_.push_back({member, archiveId, StanzaText::nowUs()});
}

void ChaosRun::refused(int, const std::string& key, const std::string& why) { ledger_.refused(key, why); }

void ChaosRun::unanswered(int, const std::vector<std::string>& keys)
{
    for (const std::string& key : keys)
        ledger_.unanswered(key);
}

// Only survivors' deliveries inside the storm window are kept, clamped to fit uint32_t
// microseconds for the percentiles.
void ChaosRun::delivered(int member, const std::string& key, int64_t latencyUs)
{
    ledger_.delivered(key, latencyUs);
    if (stormWindow_ && survivors_.count(member))
        survivorLatenciesUs_.push_back(uint32_t(std::min<int64_t>(latencyUs, UINT32_MAX)));
}

void ChaosRun::connectionLost(int member, const std::string& why)
{
    // Losses are tallied by reason and printed and cleared at the end of each fault.
    ++losses_[why];
    // A member that lost its connection is no longer a storm survivor, even if it reconnects.
    survivors_.erase(member);
    // Every member back counts from the last one that went.
    if (active_)
        active_->allBackUs = 0;
}

// The member keeps its connection: it stays among the storm's survivors,
// whose deliveries after they are back in the room still count.
void ChaosRun::placeLost(int, const std::string& why)
{
    ++losses_[why];
    if (active_)
        active_->allBackUs = 0;
}

// True once the run has lasted longer than boundSeconds since run() set startUs_.
bool ChaosRun::overBound() const { return StanzaText::nowUs() - startUs_ > us(options_.boundSeconds); }

bool ChaosRun::allInRoom(int members) const
{
    // Only the first `members` entries are checked, so passing talkers_ leaves out the late
    // logins.
    return std::all_of(members_.begin(), members_.begin() + members, [](const auto& m) { return m->inRoom(); });
}

// Returns true as soon as done() holds and false when untilUs or the run's bound comes first.
// lastMemberTick starts at 0, so the first pass ticks right away.
bool ChaosRun::loopUntil(const std::function<bool()>& done, int64_t untilUs)
{
    epoll_event events[kMaxEvents];
    int64_t lastMemberTick = 0;
    while (!done()) {
        const int64_t now = StanzaText::nowUs();
        if (now >= untilUs || overBound())
            return false;
        if (now - lastMemberTick >= kMemberTickUs) {
            lastMemberTick = now;
            for (auto& m : members_)
                m->tick(now);
            tick(now);
        }
        const int n = epoll_wait(epoll_, events, kMaxEvents, kTickMs);
        for (int i = 0; i < n; ++i) {
            const size_t index = events[i].data.u32;
            if (index == members_.size()) {
                // Events can still arrive after the reader session is gone; they are dropped.
                if (!reader_) continue;
                if (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP)) reader_->readable();
                // reader_ is checked again and must still have an open fd after the read before it
                // is handed a write event.
                if (reader_ && reader_->fd() >= 0 && (events[i].events & EPOLLOUT)) reader_->writable();
                continue;
            }
            ChaosMember& m = *members_[index];
            if (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP))
                m.readable();
            if (events[i].events & EPOLLOUT)
                m.writable();
        }
    }
    return true;
}

void ChaosRun::tick(int64_t nowUs)
{
    // talkStartUs_ is nonzero only while talking; run sets it to 0 to stop sends.
    if (talkStartUs_)
        talk(nowUs);
    if (active_)
        watchFault(nowUs);
    else if (nextFaultUs_ && nowUs >= nextFaultUs_ && nowUs < talkStartUs_ + us(options_.seconds))
        injectNext(nowUs);
}

// Each pass moves nextSendUs_ on by one interval, so after a stall the loop catches up with
// several sends in one tick.
void ChaosRun::talk(int64_t nowUs)
{
    while (nowUs >= nextSendUs_) {
        nextSendUs_ += us(1.0 / options_.rate);
        // Confirmations older than 30 s are dropped from the take-back candidates.
        while (!recent_.empty() && nowUs - recent_.front().confirmedUs > kTakeBackWindowUs)
            recent_.pop_front();
        const bool takeBack = !recent_.empty()
            && std::uniform_real_distribution<double>(0, 1)(random_) < options_.takeBackShare;
        if (takeBack) {
            const size_t pick = size_t(random_() % recent_.size());
            const Recent r = recent_[pick];
            // The chosen message leaves recent_, so it can be picked for a take-back at most once.
            recent_.erase(recent_.begin() + std::ptrdiff_t(pick));
            // sent_ is counted even when the member turns the take-back down, which keeps every
            // key unique.
            const std::string key = "t" + std::to_string(r.member) + "." + std::to_string(sent_++);
            if (members_[size_t(r.member)]->takeBack(r.archiveId, key, nowUs))
                ledger_.said(key, r.member, nowUs, r.archiveId);
            continue;
        }
        // The search starts at a random talker and tries each in turn; if none accepts, that send
        // slot is skipped without a key being used.
        const int first = int(random_() % uint64_t(talkers_));
        for (int tries = 0; tries < talkers_; ++tries) {
            const int i = (first + tries) % talkers_;
            const std::string key = "m" + std::to_string(i) + "." + std::to_string(sent_);
            if (members_[size_t(i)]->say(key, nowUs)) {
                ledger_.said(key, i, nowUs);
                ++sent_;
                break;
            }
        }
    }
}

void ChaosRun::injectNext(int64_t nowUs)
{
    // Storm runs always kill stormNode_ for stormDownSeconds; other runs take the plan's next
    // fault. The number is 1-based and is shared with the ledger.
    active_ = std::make_unique<ActiveFault>();
    ActiveFault& a = *active_;
    if (options_.storm) {
        a.fault.kind = FaultPlan::Kind::KillNode;
        a.fault.target = stormNode_;
        a.fault.lengthSeconds = options_.stormDownSeconds;
    } else {
        a.fault = plan_.next();
    }
    a.number = int(faultNames_.size()) + 1;
    a.startUs = nowUs;
    a.restoreAtUs = nowUs + us(a.fault.lengthSeconds);
    faultNames_.push_back(FaultPlan::describe(a.fault));
    ledger_.beginFault(a.number);
    std::printf("[%6.1f s] fault %d at %s UTC: %s   [load %s]\n", double(nowUs - talkStartUs_) / 1e6, a.number,
                timeOfDay().c_str(), faultNames_.back().c_str(), loadAverage().c_str());
    // Stays true for CutSockets, which has no process that could be missing.
    bool done = true;
    switch (a.fault.kind) {
    case FaultPlan::Kind::KillNode:
        if (options_.storm) {
            const std::vector<int> gone = membersOnNode(a.fault.target - 1, talkers_);
            survivors_.clear();
            // Survivors are the talkers whose port is not the killed node's, judged by port alone
            // and taken before the kill lands.
            for (int i = 0; i < talkers_; ++i)
                if (members_[size_t(i)]->portIndex() != size_t(a.fault.target - 1)) survivors_.insert(i);
            stormWindow_ = true;
        }
        done = stack_.killNode(a.fault.target);
        break;
    case FaultPlan::Kind::StopNode: done = stack_.stopNode(a.fault.target); break;
    case FaultPlan::Kind::RestartInstance: done = stack_.stopInstance(a.fault.target); break;
    case FaultPlan::Kind::CutSockets:
        for (auto& m : members_)
            if (std::uniform_real_distribution<double>(0, 1)(random_) < a.fault.share) m->cut(nowUs);
        break;
    // Marked restoring at once so that restore only waits for this step to finish.
    case FaultPlan::Kind::RestartDatabase: done = stack_.startStep("restart-database"); a.restoring = true; break;
    }
    if (!done)
        std::printf("           the fault could not be injected (its process was not running)\n");
}

// Called on every tick after the fault is due until restored is set; restoring keeps the "up" step
// from starting twice.
void ChaosRun::restore(int64_t nowUs)
{
    ActiveFault& a = *active_;
    switch (a.fault.kind) {
    case FaultPlan::Kind::KillNode:
        if (!a.restoring) { stack_.startStep("up"); a.restoring = true; }
        break;
    case FaultPlan::Kind::StopNode:
        stack_.continueNode(a.fault.target);
        a.restored = true;
        break;
    case FaultPlan::Kind::RestartInstance:
        // `up` starts it again once the old process is gone.
        if (!a.restoring && stack_.instancePid(a.fault.target) <= 0) { stack_.startStep("up"); a.restoring = true; }
        break;
    case FaultPlan::Kind::CutSockets: a.restored = true; break;
    case FaultPlan::Kind::RestartDatabase: break;
    }
    // Faults restored through a step count as restored only when the step has ended, whether or
    // not it succeeded.
    if (a.restoring && !stack_.stepRunning()) {
        a.restored = true;
        if (!stack_.lastStepOk())
            std::printf("           the restart failed (see the step log)\n");
    }
    if (a.restored) {
        a.restoredUs = nowUs;
        std::printf("[%6.1f s] fault %d over after %.1f s   [load %s]\n", double(nowUs - talkStartUs_) / 1e6, a.number,
                    double(nowUs - a.startUs) / 1e6, loadAverage().c_str());
        if (options_.storm) {
            // Snapshot of each member's connection count, which run compares later to count
            // members that moved once the node was back.
            connectionsAtRestore_.clear();
            for (auto& m : members_) connectionsAtRestore_.push_back(m->connections());
        }
    }
}

void ChaosRun::watchFault(int64_t nowUs)
{
    ActiveFault& a = *active_;
    // allBackUs is set only more than 1 s after the fault began, so members that have not yet seen
    // the fault do not count as back; a loss resets it to 0 so it can be set again.
    if (!a.allBackUs && nowUs > a.startUs + kSecondUs && allInRoom(talkers_)) {
        a.allBackUs = nowUs;
        // The storm window closes only once, on the first time every talker is back.
        if (options_.storm && stormWindow_) {
            stormWindow_ = false;
            stormBackSeconds_ = double(nowUs - a.startUs) / 1e6;
            perNodeAfterStorm_.clear();
            for (size_t k = 0; k < ports_.size(); ++k) perNodeAfterStorm_.push_back(int(membersOnNode(int(k), talkers_).size()));
        }
    }
    // The storm's node stays down until every member is back (or the wait for that is over) and then its time is up.
    const bool due = nowUs >= a.restoreAtUs
        && (!options_.storm || a.allBackUs || nowUs - a.startUs > us(options_.recoverSeconds));
    // In a storm, progress is printed every 5 s until the fault is restored.
    if (options_.storm && !a.restored && nowUs - lastProgressUs_ >= 5 * kSecondUs) {
        lastProgressUs_ = nowUs;
        std::string perNode;
        for (size_t k = 0; k < ports_.size(); ++k)
            perNode += " node " + std::to_string(k + 1) + ": " + std::to_string(membersOnNode(int(k), talkers_).size());
        int lost = 0;
        for (const auto& [why, count] : losses_)
            lost += count;
        std::map<std::string, int> outside;
        for (int i = 0; i < talkers_; ++i)
            if (!members_[size_t(i)]->inRoom()) ++outside[members_[size_t(i)]->phase()];
        std::string others;
        for (const auto& [phase, count] : outside)
            others += (others.empty() ? "; out: " : ", ") + phase + " " + std::to_string(count);
        std::printf("[%6.1f s] in the room:%s; connections or places lost so far %d%s   [load %s]\n",
                    double(nowUs - talkStartUs_) / 1e6, perNode.c_str(), lost, others.c_str(), loadAverage().c_str());
    }
    if (!a.restored && due)
        restore(nowUs);
    if (!a.restored)
        return;
    // Recovered means every talker is in the room and some message sent at or after the restore
    // has been confirmed.
    if (allInRoom(talkers_) && lastConfirmedSentUs_ >= a.restoredUs)
        return finishFault(nowUs, true);
    // With restoredUs at 100 s and recoverSeconds 120, a fault still lacking such a confirmation
    // after 220 s is finished as not recovered.
    if (nowUs - a.restoredUs > us(options_.recoverSeconds))
        finishFault(nowUs, false);
}

void ChaosRun::finishFault(int64_t nowUs, bool recovered)
{
    const ActiveFault& a = *active_;
    // -1 marks a fault not recovered; run fails the whole run if any entry is negative.
    recoverySeconds_.push_back(recovered ? double(nowUs - a.startUs) / 1e6 : -1);
    std::printf("[%6.1f s] fault %d %s %.1f s after it began (members all in the room %s)   [load %s]\n",
                double(nowUs - talkStartUs_) / 1e6, a.number, recovered ? "recovered" : "NOT recovered",
                double(nowUs - a.startUs) / 1e6,
                a.allBackUs ? ("after " + std::to_string(double(a.allBackUs - a.startUs) / 1e6).substr(0, 5) + " s").c_str()
                            : "never",
                loadAverage().c_str());
    for (const auto& [why, count] : losses_)
        std::printf("           %d times: %s\n", count, why.c_str());
    losses_.clear();
    // In a storm the next fault is pushed 1e9 s away, so only one fault ever runs; a is read here
    // before active_ is reset.
    nextFaultUs_ = nowUs + us(options_.storm ? 1e9 : a.fault.calmSeconds);
    active_.reset();
}

// Gives the indices below `members` that are in the room and connected to the port at nodeIndex.
std::vector<int> ChaosRun::membersOnNode(int nodeIndex, int members) const
{
    std::vector<int> out;
    for (int i = 0; i < members; ++i)
        if (members_[size_t(i)]->inRoom() && members_[size_t(i)]->portIndex() == size_t(nodeIndex)) out.push_back(i);
    return out;
}

// Once the reader session has joined, the first archive page is asked for.
void ChaosRun::joined(MemberSession&)
{
    readerIn_ = true;
    askArchivePage();
}

// Sets only the flags; the wait in readArchive ends and the next try starts with a fresh session.
void ChaosRun::failed(MemberSession&, MemberSession::Stage, const std::string& why)
{
    readerFailed_ = true;
    readerWhy_ = why;
}

void ChaosRun::askArchivePage()
{
    // Newest-only asks for the single last result through an empty before; otherwise a 200-result
    // page after readerAfter_, with the after element left out when it is 0.
    const std::string page = readerNewestOnly_ ? "<max>1</max><before/>"
                                               : "<max>" + std::to_string(kReaderPage) + "</max>"
            + (readerAfter_ ? "<after>" + std::to_string(readerAfter_) + "</after>" : std::string());
    reader_->send("<iq type='set' id='read' to='" + options_.roomJid + "'><query xmlns='urn:xmpp:mam:2' queryid='read'>"
                  "<set xmlns='http://jabber.org/protocol/rsm'>" + page + "</set></query></iq>");
}

void ChaosRun::stanza(MemberSession&, std::string_view stanza)
{
    if (StanzaText::startsWith(stanza, "<message") && stanza.find("<result") != std::string_view::npos) {
        const std::string id = StanzaText::attribute(stanza.substr(stanza.find("<result")), "id");
        if (id.empty())
            return;
        // In newest-only mode the result id becomes readerAfter_, which run then takes as the
        // baseline.
        if (readerNewestOnly_) {
            readerAfter_ = std::stoull(id);
            return;
        }
        const std::string key = StanzaText::key(stanza);
        if (!key.empty())
            readerOut_->entries.push_back({std::stoull(id), key});
        // Take-back targets are collected apart from the entries so the ledger can match them to
        // the messages they remove.
        if (const uint64_t target = StanzaText::takeBackTarget(stanza))
            readerOut_->takenBack.insert(target);
        return;
    }
    if (!StanzaText::startsWith(stanza, "<iq") || StanzaText::attribute(stanza, "id") != "read")
        return;
    if (StanzaText::attribute(stanza, "type") != "result") {
        readerFailed_ = true;
        readerWhy_ = "archive refused: " + StanzaText::condition(stanza, "<error");
        return;
    }
    const std::string last = StanzaText::element(stanza, "last");
    const bool complete = stanza.find("complete='true'") != std::string_view::npos
        || stanza.find("complete=\"true\"") != std::string_view::npos;
    // The read is done after the single newest-only answer, on complete='true' in either quote
    // style, or when no last id came back.
    if (readerNewestOnly_ || complete || last.empty()) {
        readerDone_ = true;
        return;
    }
    // Otherwise the next page starts after this page's last id, e.g. the 200th result's id.
    readerAfter_ = std::stoull(last);
    askArchivePage();
}

bool ChaosRun::readArchive(uint64_t after, bool newestOnly, MessageLedger::Archive* out)
{
    readerAfter_ = after;
    readerNewestOnly_ = newestOnly;
    readerOut_ = out;
    readerDone_ = false;
    const int64_t deadline = StanzaText::nowUs() + us(240);
    // Each try gets a new reader session on the next port in turn, with at most 60 s per try and
    // 240 s overall. readerAfter_ and out keep what earlier pages read, so a retry resumes after
    // it.
    for (size_t attempt = 0; !readerDone_ && StanzaText::nowUs() < deadline && !overBound(); ++attempt) {
        // What was read stays; a new try goes on after it.
        reader_ = std::make_unique<MemberSession>(int(members_.size()), accounts_.back(), tls_, *this);
        readerKnown_ = readerIn_ = readerFailed_ = false;
        reader_->start(ports_[attempt % ports_.size()]);
        if (!loopUntil([this] { return readerDone_ || readerFailed_; }, StanzaText::nowUs() + us(60)))
            readerWhy_ = "no answer within 60 s";
        reader_.reset();
        if (!readerDone_) {
            std::printf("archive reader, try %zu: %s\n", attempt + 1, readerWhy_.c_str());
            // Between failed tries the loop keeps serving members for 1 s.
            loopUntil([] { return false; }, StanzaText::nowUs() + kSecondUs);
        }
    }
    return readerDone_;
}

void ChaosRun::printMemory(const char* when) const
{
    std::printf("memory at the %s:", when);
    for (const auto& [name, kb] : stack_.memory())
        std::printf("  %s %ld MB", name.c_str(), kb < 0 ? -1 : kb / 1024);
    std::printf("   [load %s]\n", loadAverage().c_str());
}

void ChaosRun::printStorm() const
{
    const auto counts = [](const std::vector<int>& perNode) {
        std::string text;
        for (size_t k = 0; k < perNode.size(); ++k)
            text += (k ? ", " : "") + std::string("node ") + std::to_string(k + 1) + ": " + std::to_string(perNode[k]);
        return text;
    };
    std::printf("\nstorm: %d members, %.1f messages/s; kill -9 of node %d (the room ran on %s)\n", talkers_,
                options_.rate, stormNode_, roomNode_ ? ("node " + std::to_string(roomNode_)).c_str() : "a node not asked");
    std::printf("storm: members per node before: %s; after the storm: %s\n", counts(perNodeBefore_).c_str(),
                counts(perNodeAfterStorm_).c_str());
    std::printf("storm: every member back in the room %s\n",
                stormBackSeconds_ < 0 ? "NEVER (within the bound)"
                                      : ("after " + std::to_string(stormBackSeconds_).substr(0, 5) + " s").c_str());
    std::printf("storm: %zu members of the surviving node kept their connection; their deliveries during the storm: "
                "%zu, p50 %.1f ms, p99 %.1f ms   [load %s]\n",
                survivors_.size(), survivorLatenciesUs_.size(), DeliveryLedger::percentile(survivorLatenciesUs_, 0.5) / 1e3,
                DeliveryLedger::percentile(survivorLatenciesUs_, 0.99) / 1e3, loadAverage().c_str());
    // movedAfterRestore_ counts talkers whose connection count changed after the restore snapshot.
    std::printf("storm: after the node came back, %d healthy members moved; %d new logins went %s\n", movedAfterRestore_,
                options_.newLogins, counts(newLoginsPerNode_).c_str());
}

// Defaults to the last node. With stormRoom set, "dies" kills the room's node and any other value
// kills the next one cyclically: room on node 3 of 3 gives 3 % 3 + 1 = 1. Gives 0, which stops
// run, when the room's node is unknown.
int ChaosRun::chooseStormNode()
{
    stormNode_ = stack_.nodes();
    if (options_.stormRoom.empty())
        return stormNode_;
    roomNode_ = stack_.roomNode(options_.group);
    if (roomNode_ <= 0 || roomNode_ > stack_.nodes()) {
        std::printf("storm: which node runs the room could not be told (see the step log)\n");
        return stormNode_ = 0;
    }
    stormNode_ = options_.stormRoom == "dies" ? roomNode_ : roomNode_ % stack_.nodes() + 1;
    std::printf("storm: the room runs on node %d; node %d will be killed (the room %s)\n", roomNode_, stormNode_,
                options_.stormRoom == "dies" ? "dies with it" : "survives");
    return stormNode_;
}

int ChaosRun::run()
{
    startUs_ = StanzaText::nowUs();
    std::printf("seed %llu: %d members on %zu nodes, %.1f messages/s, faults for %.0f s%s   [load %s]\n",
                static_cast<unsigned long long>(options_.seed), talkers_, ports_.size(), options_.rate,
                options_.seconds, options_.storm ? " (storm)" : "", loadAverage().c_str());
    std::printf("the load generator runs on the same cores as the servers\n");
    printMemory("start");
    MessageLedger::Archive before, archive;
    // Newest-only read: readerAfter_ ends up as the newest archive id, or stays 0 if the archive
    // returned none.
    if (!readArchive(0, true, &before)) {
        std::printf("the archive could not be read before the run\n");
        return 1;
    }
    const uint64_t baseline = readerAfter_;
    for (auto& m : members_)
        m->setBaseline(baseline);
    int next = 0;
    const int64_t joinStart = StanzaText::nowUs();
    const bool in = loopUntil([&] {
        const int64_t now = StanzaText::nowUs();
        // With joinRate 50, member 99 starts 99 / 50 = 1.98 s after joinStart; the whole join gets
        // 120 s plus talkers / joinRate.
        while (next < talkers_ && now >= joinStart + us(double(next) / options_.joinRate)) {
            members_[size_t(next)]->connectTo(size_t(next), now);
            ++next;
        }
        return next == talkers_ && allInRoom(talkers_);
    }, joinStart + us(120 + talkers_ / options_.joinRate));
    std::printf("join: %d of %d members in the room after %.1f s   [load %s]\n",
                int(std::count_if(members_.begin(), members_.begin() + talkers_, [](const auto& m) { return m->inRoom(); })),
                talkers_, double(StanzaText::nowUs() - joinStart) / 1e6, loadAverage().c_str());
    if (!in)
        return 1;
    for (size_t k = 0; k < ports_.size(); ++k)
        perNodeBefore_.push_back(int(membersOnNode(int(k), talkers_).size()));
    if (options_.storm && !chooseStormNode())
        return 1;
    talkStartUs_ = nextSendUs_ = StanzaText::nowUs();
    // The first fault comes 20 s into talk in a storm, 10 s otherwise.
    nextFaultUs_ = talkStartUs_ + us(options_.storm ? 20 : 10);
    // Waits until no fault is active and either the storm's one fault has been injected or
    // `seconds` have passed, so a fault begun near the end is waited out.
    loopUntil([this] {
        return !active_ && (options_.storm ? !faultNames_.empty()
                                           : StanzaText::nowUs() >= talkStartUs_ + us(options_.seconds));
    }, startUs_ + us(options_.boundSeconds));
    if (options_.storm && options_.newLogins > 0) {
        for (int i = talkers_; i < int(members_.size()); ++i)
            members_[size_t(i)]->connectTo(size_t(random_() % ports_.size()), StanzaText::nowUs());
        loopUntil([this] { return allInRoom(int(members_.size())); }, StanzaText::nowUs() + us(60));
        for (size_t k = 0; k < ports_.size(); ++k)
            newLoginsPerNode_.push_back(int(std::count_if(members_.begin() + talkers_, members_.end(), [k](const auto& m) {
                return m->inRoom() && m->portIndex() == k;
            })));
        for (int i = 0; i < talkers_ && size_t(i) < connectionsAtRestore_.size(); ++i)
            movedAfterRestore_ += members_[size_t(i)]->connections() != connectionsAtRestore_[size_t(i)];
    }
    // Talk stops; every member settles (in the room, every send answered), then the last deliveries land.
    talkStartUs_ = 0;
    const int everyone = int(members_.size());
    // Settled members are in the room with every send answered; the 3 s that follow let the last
    // deliveries land.
    const bool settled = loopUntil([&] {
        return std::all_of(members_.begin(), members_.end(), [](const auto& m) { return m->settled(); });
    }, StanzaText::nowUs() + us(120));
    loopUntil([] { return false; }, StanzaText::nowUs() + 3 * kSecondUs);
    std::printf("\nend: %s   [load %s]\n", settled ? "every member in the room with every send answered"
                                                   : "NOT every member settled within 120 s", loadAverage().c_str());
    int shown = 0;
    for (const auto& m : members_) {
        // At most five unsettled members' states are printed.
        if (!m->settled() && shown++ < 5)
            std::printf("           %s\n", m->state().c_str());
    }
    // Reads everything after the baseline, so messages from before the run are left out.
    if (!readArchive(baseline, false, &archive)) {
        std::printf("the archive could not be read after the run\n");
        printMemory("end");
        if (options_.storm)
            printStorm();
        std::printf("FAIL (seed %llu)\n", static_cast<unsigned long long>(options_.seed));
        return 1;
    }
    printMemory("end");
    std::vector<const ChaosMember*> views;
    for (int i = 0; i < everyone; ++i)
        views.push_back(members_[size_t(i)].get());
    // The ledger checks every member's view, late logins included, against the archive.
    const bool honest = ledger_.report(archive, views, faultNames_, recoverySeconds_);
    if (options_.storm)
        printStorm();
    const bool recovered = std::none_of(recoverySeconds_.begin(), recoverySeconds_.end(), [](double s) { return s < 0; });
    if (overBound())
        std::printf("the run reached its bound of %.0f s\n", options_.boundSeconds);
    std::printf("%s (seed %llu)\n", honest && recovered && settled ? "PASS" : "FAIL",
                static_cast<unsigned long long>(options_.seed));
    // The exit code also needs the bound not to have been reached, which the printed verdict does
    // not check.
    return honest && recovered && settled && !overBound() ? 0 : 1;
}
