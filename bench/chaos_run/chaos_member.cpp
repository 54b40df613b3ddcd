#include "chaos_member.h"

#include "stanza_text.h"

#include <sys/epoll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int64_t kSecondUs = 1000000;
constexpr int kFillPage = 100;
// As the IM library: a request unanswered this long has failed, and a gap
// fill that failed is read again this long after.
constexpr double kRequestSeconds = 15;
constexpr double kFillRetrySeconds = 1;
// A login and join not through by then is given up and tried again.
constexpr double kLoginSeconds = 60;

int64_t us(double seconds) { return int64_t(seconds * double(kSecondUs)); }

// VELMO_CHAOS_TRACE=FILE: every member's joins, losses and gap-fill pages, for reading a failed run.
FILE* traceFile()
{
    static FILE* file = std::getenv("VELMO_CHAOS_TRACE") ? std::fopen(std::getenv("VELMO_CHAOS_TRACE"), "w") : nullptr;
    return file;
}

void trace(int member, const std::string& what)
{
    if (FILE* f = traceFile()) {
        std::fprintf(f, "%.3f m%d %s\n", double(StanzaText::nowUs()) / 1e6, member, what.c_str());
        std::fflush(f);
    }
}

} // namespace

ChaosMember::ChaosMember(int index, MemberSession::Account account, SSL_CTX* tls, std::vector<uint16_t> ports,
                         Backoff backoff, uint64_t seed, Owner& owner)
    : index_(index)
    , account_(std::move(account))
    , tls_(tls)
    , ports_(std::move(ports))
    , backoff_(backoff)
    , random_(seed)
    , owner_(owner)
{
}

ChaosMember::~ChaosMember() = default;

void ChaosMember::connectTo(size_t portIndex, int64_t nowUs)
{
    portIndex_ = portIndex % ports_.size();
    retryAtUs_ = -1;
    joinDeadlineUs_ = nowUs + us(kLoginSeconds);
    lastHeardUs_ = nowUs;
    pingSentUs_ = 0;
    lastLiveId_ = 0;
    registeredFd_ = -1;
    ++connections_;
    // A resource of its own for each connection, as the client does.
    MemberSession::Account account = account_;
    account.resource = "load" + std::to_string(connections_);
    session_ = std::make_unique<MemberSession>(index_, account, tls_, *this);
    session_->start(ports_[portIndex_]);
}

void ChaosMember::watch(MemberSession& session, bool wantWrite)
{
    const bool known = registeredFd_ == session.fd();
    registeredFd_ = session.fd();
    owner_.watchFd(session.fd(), index_, wantWrite, known);
}

void ChaosMember::failed(MemberSession&, MemberSession::Stage, const std::string& why)
{
    const int64_t now = StanzaText::nowUs();
    lose(why, now);
    // A busy node is waited out for the time it names, spread a little, then tried again.
    const double wait = StanzaText::retrySeconds(why);
    if (wait > 0) {
        portIndex_ = (portIndex_ + ports_.size() - 1) % ports_.size();
        retryAtUs_ = std::max(retryAtUs_, now + us(wait * std::uniform_real_distribution<double>(1, 1.5)(random_)));
    }
}

void ChaosMember::cut(int64_t nowUs)
{
    if (session_)
        lose("cut", nowUs);
}

void ChaosMember::lose(const std::string& why, int64_t nowUs)
{
    trace(index_, "lose " + why);
    if (session_) {
        session_->drop();
        // Not deleted here: this may run inside one of the session's own calls.
        dead_.push_back(std::move(session_));
    }
    registeredFd_ = -1;
    inRoom_ = filling_ = false;
    fillAskedUs_ = 0;
    if (!awaiting_.empty()) {
        std::vector<std::string> keys;
        for (const auto& [key, at] : awaiting_)
            keys.push_back(key);
        awaiting_.clear();
        owner_.unanswered(index_, keys);
    }
    owner_.connectionLost(index_, why);
    // The next endpoint of the list: the one just lost may be the one that is down.
    portIndex_ = (portIndex_ + 1) % ports_.size();
    scheduleRetry(nowUs);
}

void ChaosMember::scheduleRetry(int64_t nowUs)
{
    double seconds;
    if (failures_ == 0) {
        seconds = std::uniform_real_distribution<double>(0, backoff_.firstSpreadSeconds)(random_);
    } else {
        const double capped = std::min(backoff_.capSeconds, backoff_.baseSeconds * double(1 << std::min(failures_ - 1, 16)));
        seconds = capped * std::uniform_real_distribution<double>(0.5, 1.5)(random_);
    }
    ++failures_;
    retryAtUs_ = nowUs + us(seconds);
}

void ChaosMember::tick(int64_t nowUs)
{
    dead_.clear();
    if (!session_) {
        if (retryAtUs_ >= 0 && nowUs >= retryAtUs_)
            connectTo(portIndex_, nowUs);
        return;
    }
    if (!inRoom_ && retryAtUs_ >= 0 && nowUs >= retryAtUs_) {
        retryAtUs_ = -1;
        joinDeadlineUs_ = nowUs + us(kLoginSeconds);
        sendJoin();
        return;
    }
    if (!inRoom_ && retryAtUs_ < 0 && nowUs > joinDeadlineUs_)
        return lose("no way into the room within " + std::to_string(int(kLoginSeconds)) + " s", nowUs);
    if (filling_ && fillAskedUs_ && fillRetryAtUs_ < 0 && nowUs - fillAskedUs_ > us(kRequestSeconds)) {
        // Its answer, should it still come, is no longer awaited.
        trace(index_, "fill page unanswered");
        fillAskedUs_ = 0;
        fillRetryAtUs_ = nowUs + us(kFillRetrySeconds);
    }
    if (fillRetryAtUs_ >= 0 && nowUs >= fillRetryAtUs_) {
        fillRetryAtUs_ = -1;
        askArchive();
    }
    if (!inRoom_)
        return;
    // A send without an answer does not end the connection: the IM library
    // keeps it and waits for the room's copy or the archive, and only an
    // unanswered keepalive (no data at all) tells it the server is gone.
    // Cutting here made a busy node's healthy members come back all at once.
    if (pingSentUs_ && nowUs - pingSentUs_ > us(backoff_.deadSeconds))
        return lose("no answer to a ping", nowUs);
    if (!pingSentUs_ && nowUs - lastHeardUs_ > us(backoff_.pingSeconds)) {
        pingSentUs_ = nowUs;
        session_->send("<iq type='get' id='ping'><ping xmlns='urn:xmpp:ping'/></iq>");
    }
}

void ChaosMember::sendJoin()
{
    session_->send("<presence to='" + account_.roomJid + "/" + account_.uid
                   + "'><x xmlns='http://jabber.org/protocol/muc'><history maxstanzas='0'/></x></presence>");
}

void ChaosMember::joined(MemberSession&)
{
    trace(index_, "joined on node " + std::to_string(portIndex_ + 1) + ", connection " + std::to_string(connections_));
    inRoom_ = true;
    lastHeardUs_ = StanzaText::nowUs();
    fillAfter_ = lastArchiveId_;
    filling_ = true;
    askArchive();
}

void ChaosMember::askArchive()
{
    if (!session_ || !inRoom_)
        return;
    const std::string after = fillAfter_ ? "<after>" + std::to_string(fillAfter_) + "</after>" : std::string();
    // A fresh id for each page: a late answer to a page asked before is not taken for this one's.
    fillId_ = "fill" + std::to_string(++fillAsks_);
    fillAskedUs_ = StanzaText::nowUs();
    trace(index_, fillId_ + " after " + std::to_string(fillAfter_) + " on node " + std::to_string(portIndex_ + 1)
                      + ", connection " + std::to_string(connections_));
    session_->send("<iq type='set' id='" + fillId_ + "' to='" + account_.roomJid + "'><query xmlns='urn:xmpp:mam:2' queryid='fill'>"
                   "<set xmlns='http://jabber.org/protocol/rsm'><max>" + std::to_string(kFillPage) + "</max>" + after
                   + "</set></query></iq>");
}

bool ChaosMember::say(const std::string& key, int64_t nowUs)
{
    if (!inRoom())
        return false;
    awaiting_[key] = nowUs;
    session_->send("<message to='" + account_.roomJid + "' type='groupchat' id='" + key + "'><body>chaos " + key + " "
                   + std::to_string(nowUs) + "</body></message>");
    return true;
}

bool ChaosMember::takeBack(uint64_t archiveId, const std::string& key, int64_t nowUs)
{
    if (!inRoom())
        return false;
    awaiting_[key] = nowUs;
    session_->send("<message to='" + account_.roomJid + "' type='groupchat' id='" + key
                   + "'><apply-to xmlns='urn:xmpp:fasten:0' id='" + std::to_string(archiveId)
                   + "'><retract xmlns='urn:xmpp:message-retract:0'/></apply-to><body>taken back " + key
                   + "</body><store xmlns='urn:xmpp:hints'/></message>");
    return true;
}

void ChaosMember::stanza(MemberSession&, std::string_view stanza)
{
    lastHeardUs_ = StanzaText::nowUs();
    // Anything from the server answers the keepalive, as in the IM library's
    // XMPP client: under load the pong may queue behind the room's traffic.
    pingSentUs_ = 0;
    if (StanzaText::startsWith(stanza, "<message"))
        onMessage(stanza);
    else if (StanzaText::startsWith(stanza, "<iq"))
        onIq(stanza);
    else if (StanzaText::startsWith(stanza, "<presence"))
        onPresence(stanza);
}

void ChaosMember::onPresence(std::string_view stanza)
{
    if (StanzaText::attribute(stanza, "from") != account_.roomJid + "/" + account_.uid)
        return;
    const std::string type = StanzaText::attribute(stanza, "type");
    const int64_t now = StanzaText::nowUs();
    if (type == "unavailable" || type == "error") {
        trace(index_, "presence " + std::string(stanza.substr(0, 400)));
        // The room let us go (its node went down) or refused us: in again after a while.
        const bool wasIn = inRoom_;
        inRoom_ = filling_ = false;
        if (!awaiting_.empty()) {
            std::vector<std::string> keys;
            for (const auto& [key, at] : awaiting_)
                keys.push_back(key);
            awaiting_.clear();
            owner_.unanswered(index_, keys);
        }
        if (wasIn)
            owner_.placeLost(index_, "the room let it go (" + type + ")");
        scheduleRetry(now);
        return;
    }
    if (!inRoom_ && stanza.find("code='110'") != std::string_view::npos)
        joined(*session_);
}

void ChaosMember::onIq(std::string_view stanza)
{
    const std::string id = StanzaText::attribute(stanza, "id");
    if (id == "ping") {
        pingSentUs_ = 0;
        return;
    }
    if (StanzaText::startsWith(id, "fill"))
        trace(index_, "answer " + std::string(stanza.substr(0, 300)));
    if (id != fillId_ || !filling_)
        return;
    fillAskedUs_ = 0;
    if (StanzaText::attribute(stanza, "type") != "result") {
        // Busy or failed: asked again after the time it names or a pause, as a client does.
        const double named = StanzaText::retrySeconds(StanzaText::element(stanza, "text"));
        fillRetryAtUs_ = StanzaText::nowUs() + us(std::max(named, 0.5) * std::uniform_real_distribution<double>(1, 2)(random_));
        return;
    }
    ++fillPages_;
    const std::string last = StanzaText::element(stanza, "last");
    if (stanza.find("complete='true'") != std::string_view::npos || stanza.find("complete=\"true\"") != std::string_view::npos
        || last.empty()) {
        filling_ = false;
        failures_ = 0;
        // Read up to the archive's end: the live copies held meanwhile are whole too.
        if (!held_.empty())
            lastArchiveId_ = std::max(lastArchiveId_, *held_.rbegin());
        return;
    }
    fillAfter_ = std::stoull(last);
    askArchive();
}

void ChaosMember::onMessage(std::string_view stanza)
{
    if (stanza.find("urn:xmpp:mam:2") != std::string_view::npos && stanza.find("<result") != std::string_view::npos)
        return onArchived(stanza);
    const std::string id = StanzaText::attribute(stanza, "id");
    if (StanzaText::attribute(stanza, "type") == "error") {
        if (awaiting_.erase(id))
            owner_.refused(index_, id, StanzaText::condition(stanza, "<error"));
        return;
    }
    const uint64_t archiveId = StanzaText::archiveId(stanza);
    const std::string key = StanzaText::key(stanza);
    if (!archiveId || key.empty())
        return;
    if (archiveId <= lastLiveId_) {
        if (held_.count(archiveId))
            ++gotTwice_;
        else
            ++outOfOrder_;
    }
    lastLiveId_ = std::max(lastLiveId_, archiveId);
    hold(archiveId, key, true);
    if (awaiting_.erase(key)) {
        owner_.confirmed(index_, key, archiveId);
    } else {
        const int64_t sentUs = StanzaText::sentUs(stanza);
        if (sentUs > 0)
            owner_.delivered(index_, key, StanzaText::nowUs() - sentUs);
    }
    const uint64_t target = StanzaText::takeBackTarget(stanza);
    if (target)
        takenBack_.insert(target);
}

void ChaosMember::onArchived(std::string_view stanza)
{
    const size_t result = stanza.find("<result");
    const std::string id = StanzaText::attribute(stanza.substr(result), "id");
    const std::string key = StanzaText::key(stanza);
    if (id.empty() || key.empty())
        return;
    const uint64_t archiveId = std::stoull(id);
    hold(archiveId, key, false);
    const uint64_t target = StanzaText::takeBackTarget(stanza);
    if (target)
        takenBack_.insert(target);
}

void ChaosMember::hold(uint64_t archiveId, const std::string& key, bool live)
{
    if (!live || inRoom())
        lastArchiveId_ = std::max(lastArchiveId_, archiveId);
    if (!held_.insert(archiveId).second)
        return;
    view_.push_back({archiveId, key});
}

std::string ChaosMember::state() const
{
    return "member " + std::to_string(index_) + ": " + (session_ ? "connected" : "not connected")
        + (inRoom_ ? ", in the room" : ", not in the room") + (filling_ ? ", filling its gap" : "")
        + (fillRetryAtUs_ >= 0 ? " (asked again later)" : "")
        + (filling_ && fillAskedUs_
               ? " (a page asked " + std::to_string((StanzaText::nowUs() - fillAskedUs_) / kSecondUs) + " s ago)"
               : std::string())
        + ", " + std::to_string(awaiting_.size())
        + " sends unanswered, " + std::to_string(connections_) + " connections";
}

std::string ChaosMember::phase() const
{
    if (!session_)
        return "waiting to connect";
    if (filling_)
        return fillRetryAtUs_ >= 0 ? "filling (asking again)" : "filling";
    if (inRoom_)
        return "in the room";
    if (retryAtUs_ >= 0)
        return "waiting to join again";
    static const char* const kStages[] = {"idle", "connecting", "opening the stream", "TLS", "logging in", "binding",
                                          "joining", "joining", "failed"};
    return kStages[int(session_->stage())];
}
