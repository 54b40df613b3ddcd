/*
 * Runs one member's XMPP client connection as a nonblocking state machine, advanced by the
 * caller's readiness events. start begins the connect; writable finishes it and opens the stream.
 * Each stanza from the splitter then moves the stage through starttls, the TLS handshake, SASL
 * PLAIN, binding and the room join. Outgoing XML queues in out_, and flush drains it, asking the
 * listener for write readiness only while bytes remain or TLS needs it. Every error goes through
 * fail, which closes the connection and then reports the stage it was in.
 */
#include "member_session.h"

#include "stanza_fields.h"

#include <openssl/err.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using stanza_fields::condition;
using stanza_fields::startsWith;

// Used as a stack buffer on each fill call.
constexpr size_t kReadChunk = 16 * 1024;

std::string base64(const std::string& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Encodes whole 3-byte groups as 4 characters each.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += kAlphabet[(v >> s) & 63];
    }
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | (two ? uint32_t(uint8_t(bytes[i + 1])) << 8 : 0);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        // One leftover byte gives two characters plus "==", and two leftover bytes give three plus
        // "=". For example, 4 input bytes give 8 characters.
        out += two ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// OpenSSL keeps one error queue per thread, shared by every connection of
// this loop, and SSL_get_error reads it first: an entry left there by one
// member's dead connection turns another's would-block into a failure. So
// each TLS call starts with an empty queue (ERR_clear_error), and a failure
// empties it here.
//
// Why the last TLS call failed, from this thread's error queue (emptied
// here) or errno: " (reason)", or empty when neither says.
std::string tlsFailure()
{
    // errno is saved before the ERR calls, which may change it.
    const int savedErrno = errno;
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code) {
        const char* reason = ERR_reason_error_string(code);
        return std::string(" (") + (reason ? reason : "error " + std::to_string(code)) + ")";
    }
    return savedErrno ? std::string(" (") + std::strerror(savedErrno) + ")" : std::string();
}

} // namespace

MemberSession::MemberSession(int index, Account account, SSL_CTX* tls, Listener& listener)
    : index_(index)
    , account_(std::move(account))
    , tlsContext_(tls)
    , listener_(listener)
{
}

MemberSession::~MemberSession()
{
    drop();
}

// The SSL object is freed before its descriptor is closed. Calling drop again does nothing, since
// both are reset here.
void MemberSession::drop()
{
    if (ssl_)
        SSL_free(ssl_);
    ssl_ = nullptr;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool MemberSession::start(uint16_t port)
{
    // Clears everything from any earlier connection, so a session can be started again.
    drop();
    handshaking_ = false;
    closedByServer_ = false;
    splitter_.reset();
    // Nonblocking, so connect returns EINPROGRESS and its result shows up as writability.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        stage_ = Stage::Connecting;
        fail(std::string("socket: ") + std::strerror(errno));
        return false;
    }
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    stage_ = Stage::Connecting;
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 && errno != EINPROGRESS) {
        fail(std::string("connect: ") + std::strerror(errno));
        return false;
    }
    // The listener is asked to report writability, which is how the connect's completion is
    // detected.
    setWantWrite(true);
    return true;
}

void MemberSession::fail(const std::string& why)
{
    // Captured before being overwritten, so the listener learns the stage where the failure
    // happened.
    const Stage at = stage_;
    stage_ = Stage::Failed;
    drop();
    listener_.failed(*this, at, why);
}

void MemberSession::openStream()
{
    // Each new stream, whether the first, after TLS or after SASL, starts a fresh document for the
    // splitter.
    splitter_.reset();
    send("<?xml version='1.0'?><stream:stream to='" + account_.domain
         + "' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>");
}

void MemberSession::setWantWrite(bool want)
{
    // Skips repeated notifications, and sends none once the socket is gone.
    if (want == wantWrite_ || fd_ < 0)
        return;
    wantWrite_ = want;
    listener_.watch(*this, want);
}

void MemberSession::writable()
{
    if (stage_ == Stage::Connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0)
            return fail(std::string("connect: ") + std::strerror(error));
        stage_ = Stage::Stream;
        openStream();
        return;
    }
    // During the handshake, writability resumes SSL_connect instead of writing queued data.
    if (handshaking_)
        return continueHandshake();
    flush();
}

void MemberSession::send(std::string_view xml)
{
    out_.append(xml);
    flush();
}

void MemberSession::flush()
{
    // Nothing is written while the handshake runs; the queue waits until continueHandshake
    // completes.
    while (!out_.empty() && fd_ >= 0 && !handshaking_) {
        ssize_t n;
        if (ssl_) {
            ERR_clear_error();
            n = SSL_write(ssl_, out_.data(), int(out_.size()));
            if (n <= 0) {
                const int error = SSL_get_error(ssl_, int(n));
                // Either wait is retried on the next writability event, which calls flush again.
                if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ)
                    return setWantWrite(true);
                return fail("TLS write failed" + tlsFailure());
            }
        } else {
            // MSG_NOSIGNAL keeps a reset peer from raising SIGPIPE on this write.
            n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    return setWantWrite(true);
                return fail(std::string("write: ") + std::strerror(errno));
            }
        }
        // A partial write drops only the bytes sent, and the loop tries the rest.
        out_.erase(0, size_t(n));
    }
    // The queue is empty, so write readiness is no longer needed.
    setWantWrite(false);
}

void MemberSession::continueHandshake()
{
    ERR_clear_error();
    const int result = SSL_connect(ssl_);
    if (result == 1) {
        handshaking_ = false;
        stage_ = Stage::Login;
        // After TLS the client opens a new stream, which brings the login features.
        openStream();
        return;
    }
    const int error = SSL_get_error(ssl_, result);
    // Stops watching writability; the next readable() call resumes the handshake.
    if (error == SSL_ERROR_WANT_READ)
        return setWantWrite(false);
    if (error == SSL_ERROR_WANT_WRITE)
        return setWantWrite(true);
    fail("TLS handshake failed" + tlsFailure());
}

bool MemberSession::fill()
{
    char chunk[kReadChunk];
    // Reads until nothing is left, so data already decrypted inside the TLS object is not left
    // unread waiting for another socket event.
    for (;;) {
        if (ssl_) {
            ERR_clear_error();
            // errno is cleared so that tlsFailure reports only what this read set.
            errno = 0;
            const int n = SSL_read(ssl_, chunk, sizeof chunk);
            if (n > 0) {
                splitter_.feed(std::string_view(chunk, size_t(n)));
                continue;
            }
            const int error = SSL_get_error(ssl_, n);
            if (error == SSL_ERROR_WANT_READ)
                return true;
            if (error == SSL_ERROR_WANT_WRITE) {
                setWantWrite(true);
                return true;
            }
            if (error == SSL_ERROR_ZERO_RETURN) {
                // A clean close is only flagged here, so stanzas already read are still handled
                // before readable() fails the session.
                closedByServer_ = true;
                return true;
            }
            fail("TLS read failed" + tlsFailure());
            return false;
        }
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) {
            splitter_.feed(std::string_view(chunk, size_t(n)));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        if (n == 0) {
            closedByServer_ = true;
            return true;
        }
        fail(std::string("read: ") + std::strerror(errno));
        return false;
    }
}

void MemberSession::readable()
{
    if (fd_ < 0)
        return;
    if (handshaking_)
        return continueHandshake();
    if (!fill())
        return;
    std::string stanza;
    // The loop stops when a handler failed the session (fd -1) or began the TLS handshake.
    while (fd_ >= 0 && !handshaking_ && splitter_.next(&stanza))
        handle(stanza);
    // A closed stream is reported only after every complete stanza before it has been handled.
    if (fd_ >= 0 && splitter_.closed())
        fail("stream closed by the server");
    else if (fd_ >= 0 && closedByServer_)
        fail("closed by the server");
}

void MemberSession::handle(std::string_view stanza)
{
    if (startsWith(stanza, "<stream:error")) {
        // A busy server names when to come back in its text.
        const size_t text = stanza.find("<text");
        // Takes the text between "<text" and the next '<'; "<text>retry in 3 s</text>" adds "
        // (retry in 3 s)".
        const size_t begin = text == std::string_view::npos ? text : stanza.find('>', text);
        const size_t end = begin == std::string_view::npos ? begin : stanza.find('<', begin);
        const std::string said = end == std::string_view::npos ? std::string()
                                                               : " (" + std::string(stanza.substr(begin + 1, end - begin - 1)) + ")";
        return fail("stream error: " + condition(stanza, "<stream:error") + said);
    }
    if (stage_ == Stage::Joined)
        return listener_.stanza(*this, stanza);
    handleBeforeJoin(stanza);
}

void MemberSession::handleBeforeJoin(std::string_view stanza)
{
    const bool features = startsWith(stanza, "<stream:features");
    // Any features sent before TLS are answered with starttls, whatever they offer.
    if (stage_ == Stage::Stream && features) {
        send("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
    } else if (stage_ == Stage::Stream && startsWith(stanza, "<proceed")) {
        stage_ = Stage::Tls;
        // TLS runs on the same socket, with SNI and a hostname check both set to the account's
        // domain.
        ssl_ = SSL_new(tlsContext_);
        SSL_set_fd(ssl_, fd_);
        SSL_set_tlsext_host_name(ssl_, account_.domain.c_str());
        SSL_set1_host(ssl_, account_.domain.c_str());
        handshaking_ = true;
        continueHandshake();
    } else if (stage_ == Stage::Login && features) {
        // PLAIN credentials: an empty authorization id, NUL, the uid, NUL, the signature, all
        // base64-encoded.
        send("<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>"
             + base64(std::string(1, '\0') + account_.uid + std::string(1, '\0') + account_.signature) + "</auth>");
    } else if (stage_ == Stage::Login && startsWith(stanza, "<success")) {
        // Success means a new stream is opened, whose features lead to binding.
        stage_ = Stage::Bind;
        openStream();
    } else if (stage_ == Stage::Login && startsWith(stanza, "<failure")) {
        fail("login refused: " + condition(stanza, "<failure"));
    } else if (stage_ == Stage::Bind && features) {
        send("<iq type='set' id='bind'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><resource>" + account_.resource + "</resource>"
             "</bind></iq>");
    } else if (stage_ == Stage::Bind && startsWith(stanza, "<iq") && stanza.find("id='bind'") != std::string_view::npos) {
        if (stanza.find("type='result'") == std::string_view::npos)
            return fail("bind refused");
        stage_ = Stage::Joining;
        // The room nickname is the uid, and maxstanzas 0 asks for no history.
        send("<presence to='" + account_.roomJid + "/" + account_.uid
             + "'><x xmlns='http://jabber.org/protocol/muc'><history maxstanzas='0'/></x></presence>");
    } else if (stage_ == Stage::Joining && startsWith(stanza, "<presence")) {
        // Only presence from the member's own room nickname can confirm or refuse the join.
        const std::string self = "from='" + account_.roomJid + "/" + account_.uid + "'";
        const bool fromSelf = stanza.find(self) != std::string_view::npos;
        if (fromSelf && stanza.find("type='error'") != std::string_view::npos)
            return fail("join refused: " + condition(stanza, "<error"));
        // Status code 110 marks the presence as the member's own, which completes the join.
        if (fromSelf && stanza.find("code='110'") != std::string_view::npos) {
            stage_ = Stage::Joined;
            return listener_.joined(*this);
        }
        // Other occupants' presences during the join go to the listener.
        listener_.stanza(*this, stanza);
    } else {
        listener_.stanza(*this, stanza);
    }
}

const char* MemberSession::stageName(Stage stage)
{
    // Entries follow the order of the Stage enum, one per value; Failed shows as "-".
    static const char* const kStages[] = {"idle", "connect", "stream", "tls", "login", "bind", "join", "in room", "-"};
    return kStages[int(stage)];
}
