#pragma once

#include "chaos_member.h"
#include "fault_plan.h"
#include "message_ledger.h"
#include "stack_control.h"

#include <openssl/ssl.h>

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// A bounded chaos run on the clustered local stack: the members join, talk
// at a steady rate and take back some of what they said while the seeded
// plan's faults hit the stack one after another, each restored and waited
// out before the next; then every member's view of the room is held against
// the archive. With `storm`, the one fault is a kill -9 of the last node
// under the full room (or of the room's node, or of the other one), and the
// figures are the storm's.
class ChaosRun : public ChaosMember::Owner, public MemberSession::Listener {
public:
    struct Options {
        std::string caFile;
        std::string domain = "velmo.localhost";
        std::string roomJid = "10001@groups.velmo.localhost";
        uint64_t seed = 1;
        double seconds = 600;        // faults start within this time; then the run drains and checks
        double rate = 5;             // messages a second, all members together
        double takeBackShare = 0.05; // of the sends, take-backs of the sender's own recent message
        double joinRate = 50;
        double boundSeconds = 1800;  // the whole run, whatever happens
        double recoverSeconds = 120; // a fault not recovered by then is reported so
        int newLogins = 0;           // storm: members who log in only after the node is back
        bool storm = false;
        double stormDownSeconds = 60;
        // storm: the node killed is the one that runs the room ("dies"), the
        // other one ("survives"), or the last node (empty).
        std::string stormRoom;
        std::string group = "10001";
        std::vector<FaultPlan::Kind> faults; // kinds drawn from; all when empty
        ChaosMember::Backoff backoff;
    };

    ChaosRun(Options options, std::vector<MemberSession::Account> accounts, StackControl& stack);
    ~ChaosRun() override;

    // 0 when every member's view matched the archive and nothing was lost or doubled.
    int run();

    void watchFd(int fd, int member, bool wantWrite, bool known) override;
    void confirmed(int member, const std::string& key, uint64_t archiveId) override;
    void refused(int member, const std::string& key, const std::string& why) override;
    void unanswered(int member, const std::vector<std::string>& keys) override;
    void delivered(int member, const std::string& key, int64_t latencyUs) override;
    void connectionLost(int member, const std::string& why) override;
    void placeLost(int member, const std::string& why) override;

    // The archive reader's session.
    void joined(MemberSession& session) override;
    void failed(MemberSession& session, MemberSession::Stage stage, const std::string& why) override;
    void stanza(MemberSession& session, std::string_view stanza) override;
    void watch(MemberSession& session, bool wantWrite) override;

private:
    struct ActiveFault {
        FaultPlan::Fault fault;
        int number = 0;
        int64_t startUs = 0, restoreAtUs = 0, restoredUs = 0, allBackUs = 0;
        bool restoring = false, restored = false;
    };

    bool loopUntil(const std::function<bool()>& done, int64_t untilUs);
    void tick(int64_t nowUs);
    void talk(int64_t nowUs);
    void injectNext(int64_t nowUs);
    void restore(int64_t nowUs);
    void watchFault(int64_t nowUs);
    void finishFault(int64_t nowUs, bool recovered);
    bool allInRoom(int members) const;
    // The reader logs in, reads the archive after `after` (newest only when
    // newestOnly) and leaves; false when it could not within the time.
    bool readArchive(uint64_t after, bool newestOnly, MessageLedger::Archive* out);
    void askArchivePage();
    void printMemory(const char* when) const;
    void printStorm() const;
    // The node the storm kills, as --storm-room asks; 0 when the room's node is unknown.
    int chooseStormNode();
    std::vector<int> membersOnNode(int nodeIndex, int members) const;
    bool overBound() const;

    Options options_;
    std::vector<MemberSession::Account> accounts_;
    StackControl& stack_;
    std::vector<uint16_t> ports_;
    SSL_CTX* tls_ = nullptr;
    int epoll_ = -1;
    int talkers_ = 0;                 // members logged in from the start
    std::vector<std::unique_ptr<ChaosMember>> members_;
    std::mt19937_64 random_;
    FaultPlan plan_;
    MessageLedger ledger_;
    int64_t startUs_ = 0, talkStartUs_ = 0, nextSendUs_ = 0, nextFaultUs_ = 0;
    int64_t sent_ = 0;
    int64_t lastProgressUs_ = 0;
    int64_t lastConfirmedSentUs_ = 0;
    std::unique_ptr<ActiveFault> active_;
    std::vector<std::string> faultNames_;
    std::vector<double> recoverySeconds_;
    std::map<std::string, int> losses_;
    struct Recent { int member; uint64_t archiveId; int64_t confirmedUs; };
    std::deque<Recent> recent_;       // confirmed messages young enough to be taken back

    // The archive reader.
    std::unique_ptr<MemberSession> reader_;
    bool readerKnown_ = false, readerIn_ = false, readerDone_ = false, readerFailed_ = false, readerNewestOnly_ = false;
    uint64_t readerAfter_ = 0;
    std::string readerWhy_;
    MessageLedger::Archive* readerOut_ = nullptr;

    // The storm's figures.
    std::set<int> survivors_;
    std::vector<uint32_t> survivorLatenciesUs_;
    bool stormWindow_ = false;
    int stormNode_ = 0, roomNode_ = 0;  // the node killed; the one that ran the room (0: not asked)
    double stormBackSeconds_ = -1;
    std::vector<int> connectionsAtRestore_;
    std::vector<int> perNodeBefore_, perNodeAfterStorm_, newLoginsPerNode_;
    int movedAfterRestore_ = 0;
};
