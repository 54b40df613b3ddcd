#pragma once

#include "stanza_splitter.h"

#include <openssl/ssl.h>

#include <cstdint>
#include <string>
#include <string_view>

// One load member's client connection, driven by the caller's epoll loop:
// TCP to loopback, STARTTLS checked against the stack's CA, SASL PLAIN
// with the member's IM signature (as the IM library logs in), resource
// binding, then the join presence to the room asking for no history.
// Everything after the join (and the room's presences during it) goes to
// the listener.
class MemberSession {
public:
    enum class Stage { Idle, Connecting, Stream, Tls, Login, Bind, Joining, Joined, Failed };

    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void joined(MemberSession& session) = 0;
        // The stage it failed in and why (a stream error, a refusal's condition).
        virtual void failed(MemberSession& session, Stage stage, const std::string& why) = 0;
        virtual void stanza(MemberSession& session, std::string_view stanza) = 0;
        // The session wants write readiness reported (or no longer).
        virtual void watch(MemberSession& session, bool wantWrite) = 0;
    };

    struct Account {
        std::string uid, signature, domain, roomJid;
        std::string resource = "load"; // bound for the session
    };

    MemberSession(int index, Account account, SSL_CTX* tls, Listener& listener);
    ~MemberSession();
    MemberSession(const MemberSession&) = delete;
    MemberSession& operator=(const MemberSession&) = delete;

    // Starts connecting; false (and failed()) when no socket could be made.
    bool start(uint16_t port);
    void readable();
    void writable();
    void send(std::string_view xml);
    // Closes the connection without a goodbye, as a dropped client does.
    void drop();

    int index() const { return index_; }
    int fd() const { return fd_; }
    Stage stage() const { return stage_; }
    // A short name of the stage, for the generators' counts and refusals.
    static const char* stageName(Stage stage);
    const std::string& uid() const { return account_.uid; }

private:
    void fail(const std::string& why);
    void openStream();
    void handle(std::string_view stanza);
    void handleBeforeJoin(std::string_view stanza);
    void continueHandshake();
    void flush();
    void setWantWrite(bool want);
    // Reads what the socket holds into the splitter; false once it is gone.
    bool fill();

    int index_;
    Account account_;
    SSL_CTX* tlsContext_;
    Listener& listener_;
    int fd_ = -1;
    SSL* ssl_ = nullptr;
    bool handshaking_ = false;
    // The server closed the connection; what it sent before is read first.
    bool closedByServer_ = false;
    bool wantWrite_ = false;
    Stage stage_ = Stage::Idle;
    StanzaSplitter splitter_;
    std::string out_;
};
