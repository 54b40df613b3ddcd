#pragma once

#include "delivery_ledger.h"
#include "member_session.h"
#include "server_probe.h"

#include <openssl/ssl.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A load run against one group: N members join at a given rate, then K of
// them talk at each given total rate in turn while every member times every
// message from send to receipt; a few observers read the member list. One
// thread, one epoll set, every socket non-blocking, so that the generator
// leaves the server most of the machine. Prints its figures as it goes.
class RoomLoad : public MemberSession::Listener {
public:
    struct Options {
        std::vector<uint16_t> ports;  // IM nodes' client ports; members go round them
        std::string caFile;
        std::string domain = "velmo.localhost";
        std::string roomJid = "10001@groups.velmo.localhost";
        int observers = 3;
        int talkers = 10;
        double joinRate = 100;        // members a second; 0: all at once
        std::vector<double> rates{2}; // messages a second, all talkers together, one step each
        double talkSeconds = 20;
        double drainSeconds = 10;      // after the last send; what is not in by then is lost
        double joinTimeoutSeconds = 120;
        double boundSeconds = 600;    // the whole run, whatever happens
        double kneeP99Ms = 1000;
        int pageSize = 100;
        bool tlsReadAhead = true;     // off only to measure what it saves
        std::vector<pid_t> serverPids;
    };

    RoomLoad(Options options, std::vector<MemberSession::Account> accounts);
    ~RoomLoad() override;

    // 0 when all members joined and the run finished within its bound.
    int run();

    void joined(MemberSession& session) override;
    void failed(MemberSession& session, MemberSession::Stage stage, const std::string& why) override;
    void stanza(MemberSession& session, std::string_view stanza) override;
    void watch(MemberSession& session, bool wantWrite) override;

private:
    struct MemberListReading {
        int64_t sentUs = 0, answeredUs = 0;
        int pages = 0, items = 0, bytes = 0, online = -1;
        int64_t firstPageUs = 0;
        std::string error;
        bool done = false;
    };

    bool joinAll();
    void readMemberLists();
    // One talking step at rate; false when its p99 is over the knee's limit or a message was lost.
    bool talk(double rate, int step);
    void sendMessage(int step, int64_t seq);
    void onMessage(MemberSession& session, std::string_view stanza);
    void onMemberList(MemberSession& session, std::string_view stanza);
    void askMemberPage(int observer, const std::string& after);

    // Runs the loop until done() or the time (µs, monotonic) passes; tick runs every turn.
    bool loopUntil(const std::function<bool()>& done, int64_t untilUs, const std::function<void()>& tick = {});
    bool overBound() const;
    std::vector<bool> inRoom() const;
    int joinedCount() const;

    Options options_;
    std::vector<MemberSession::Account> accounts_;
    SSL_CTX* tls_ = nullptr;
    int epoll_ = -1;
    std::vector<std::unique_ptr<MemberSession>> sessions_;
    std::vector<bool> registered_;
    std::vector<int64_t> connectUs_, joinedUs_;
    // When a member turned away by a busy node comes back (µs, monotonic; 0: not waiting).
    std::vector<int64_t> comeBackUs_;
    int cameBack_ = 0;
    std::map<std::string, int> refusals_;
    int64_t presences_ = 0;
    int64_t startUs_ = 0;
    ServerProbe server_;
    std::unique_ptr<DeliveryLedger> ledger_;
    int ledgerStep_ = -1;
    int64_t lastReceiptUs_ = 0;
    std::vector<MemberListReading> lists_;
};
