#pragma once

#include "member_session.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// One chaos member across its connections, as a client behaves: it logs in
// on one of the nodes, joins the room, fills the gap since the last message
// it holds from the archive (paged), and when the connection drops, the room
// lets it go or the server stops answering its pings, it tries again after a
// jittered, capped back-off, going round the nodes. What it holds is its view
// of the room: archive ids in the order they arrived, the take-backs it saw,
// and the live deliveries' latencies.
class ChaosMember : public MemberSession::Listener {
public:
    // What the member's owner hears.
    class Owner {
    public:
        virtual ~Owner() = default;
        virtual void watchFd(int fd, int member, bool wantWrite, bool known) = 0;
        // An answer to one of this member's sends: confirmed (the room's copy
        // came back, with its archive id) or refused (the condition).
        virtual void confirmed(int member, const std::string& key, uint64_t archiveId) = 0;
        virtual void refused(int member, const std::string& key, const std::string& why) = 0;
        // The connection went before the answer to these sends came.
        virtual void unanswered(int member, const std::vector<std::string>& keys) = 0;
        // A live copy of another's message reached this member latencyUs after its send.
        virtual void delivered(int member, const std::string& key, int64_t latencyUs) = 0;
        virtual void connectionLost(int member, const std::string& why) = 0;
        // The room let this member go (its node went down); the connection stays.
        virtual void placeLost(int member, const std::string& why) = 0;
    };

    struct Backoff {
        double firstSpreadSeconds = 3; // the first try after a loss, uniform in [0, spread]
        double baseSeconds = 1;
        double capSeconds = 30;
        double pingSeconds = 10;       // a ping after this much silence
        double deadSeconds = 10;       // nothing at all after a ping for this long: the connection is dead
    };

    struct Entry {
        uint64_t archiveId = 0;
        std::string key;
    };

    ChaosMember(int index, MemberSession::Account account, SSL_CTX* tls, std::vector<uint16_t> ports, Backoff backoff,
                uint64_t seed, Owner& owner);
    ~ChaosMember() override;

    // Connects now (first login) to the port at portIndex of the list.
    void connectTo(size_t portIndex, int64_t nowUs);
    // The archive id before the run's first message: gap fills start after it.
    void setBaseline(uint64_t archiveId) { lastArchiveId_ = std::max(lastArchiveId_, archiveId); }
    // Timers: reconnects, rejoins, pings, stale sends. Called every turn of the loop.
    void tick(int64_t nowUs);
    void readable() { if (session_) session_->readable(); }
    void writable() { if (session_ && session_->fd() >= 0) session_->writable(); }
    // Cuts the connection without a goodbye, as a network fault does.
    void cut(int64_t nowUs);
    // Sends a message under key; false when not in the room (nothing sent).
    bool say(const std::string& key, int64_t nowUs);
    // Takes back one of its confirmed messages by archive id.
    bool takeBack(uint64_t archiveId, const std::string& key, int64_t nowUs);

    bool inRoom() const { return inRoom_ && !filling_; }
    // In the room with every send answered.
    bool settled() const { return inRoom() && awaiting_.empty(); }
    int index() const { return index_; }
    size_t portIndex() const { return portIndex_; }
    int connections() const { return connections_; }
    const std::vector<Entry>& view() const { return view_; }
    const std::set<uint64_t>& takenBack() const { return takenBack_; }
    // Live copies that arrived out of archive order on one connection; ids got twice.
    int outOfOrder() const { return outOfOrder_; }
    int gotTwice() const { return gotTwice_; }
    // Where the member stands, for a member that did not settle.
    std::string state() const;
    // One word or two for where a member out of the room is (for counts).
    std::string phase() const;

    void joined(MemberSession& session) override;
    void failed(MemberSession& session, MemberSession::Stage stage, const std::string& why) override;
    void stanza(MemberSession& session, std::string_view stanza) override;
    void watch(MemberSession& session, bool wantWrite) override;

private:
    void lose(const std::string& why, int64_t nowUs);
    void scheduleRetry(int64_t nowUs);
    void askArchive();
    void onMessage(std::string_view stanza);
    void onArchived(std::string_view stanza);
    void onIq(std::string_view stanza);
    void onPresence(std::string_view stanza);
    void hold(uint64_t archiveId, const std::string& key, bool live);
    void sendJoin();

    int index_;
    MemberSession::Account account_;
    SSL_CTX* tls_;
    std::vector<uint16_t> ports_;
    Backoff backoff_;
    std::mt19937_64 random_;
    Owner& owner_;
    std::unique_ptr<MemberSession> session_;
    std::vector<std::unique_ptr<MemberSession>> dead_;
    int registeredFd_ = -1;
    size_t portIndex_ = 0;
    int connections_ = 0;
    int failures_ = 0;          // tries since the last time in the room
    int64_t retryAtUs_ = -1;    // reconnect (no session) or rejoin (session, not in the room)
    bool inRoom_ = false;
    bool filling_ = false;
    int fillPages_ = 0;
    int64_t joinDeadlineUs_ = 0;
    int64_t fillRetryAtUs_ = -1;
    int64_t fillAskedUs_ = 0;         // when the page awaited was asked; 0: none awaited
    int fillAsks_ = 0;
    std::string fillId_;              // the id of the page awaited
    uint64_t fillAfter_ = 0;          // the archive id the gap fill's next page starts after
    int64_t lastHeardUs_ = 0;
    int64_t pingSentUs_ = 0;
    // Newest archive id up to which the view is whole: a live copy that
    // arrives while a gap fill runs is held but does not move it, so a fill
    // cut short is read again from where the view was still whole.
    uint64_t lastArchiveId_ = 0;
    uint64_t lastLiveId_ = 0;         // newest live id on this connection
    std::map<std::string, int64_t> awaiting_; // own sends without an answer: key -> sent at
    std::vector<Entry> view_;
    std::set<uint64_t> held_;
    std::set<uint64_t> takenBack_;
    int outOfOrder_ = 0;
    int gotTwice_ = 0;
};
