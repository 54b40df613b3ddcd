#include "api_server.h"

#include "api_error.h"
#include "api_store.h"
#include "crypto.h"
#include "form_body.h"
#include "group_endpoints.h"
#include "quick_ack.h"
#include "refusal_texts.h"
#include "request_fields.h"
#include "request_signature.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <strictjson/strict_json.h>

#include <chrono>
#include <utility>

using httplib::Request;
using httplib::Response;
using json = nlohmann::json;

namespace {

constexpr size_t kMaxBody = ApiServer::kMaxBodyBytes;
constexpr size_t kMaxEvents = 500;
constexpr int kHttpPayloadTooLarge = 413;
constexpr int kHttpNotFound = 404;
constexpr int kHttpServiceUnavailable = 503;
// An event is an object with an "ext" object of plain values; a little room
// beyond that, and no more, since deeper text costs every later reader.
constexpr int kMaxEventDepth = 6;
constexpr size_t kMaxEventBytes = 4 * 1024;

std::string header(const Request& request, const char* name)
{
    return request.has_header(name) ? request.get_header_value(name) : std::string();
}

bool isNonce(const std::string& nonce)
{
    if (nonce.size() < 8 || nonce.size() > 64)
        return false;
    for (char c : nonce) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            return false;
    }
    return true;
}

// Runs a handler so that a database failure becomes an error envelope
// instead of a dropped connection.
httplib::Server::Handler guarded(std::function<void(const Request&, Response&)> handler)
{
    return [handler = std::move(handler)](const Request& request, Response& response) {
        try {
            handler(request, response);
        } catch (const std::exception& e) {
            spdlog::error("{} {}: {}", request.method, request.path, e.what());
            ApiReply::fail(response, api_error::Internal, refusal_text::InternalError);
        }
    };
}

// The video the request's "vid" names; answers the failure itself when there is none.
std::optional<ApiStore::Video> requestedVideo(ApiStore& store, const Request& request, Response& response)
{
    RequestFields fields(request);
    const auto vid = fields.text("vid", 64);
    if (!vid) {
        ApiReply::fail(response, api_error::BadInput, fields.error());
        return std::nullopt;
    }
    std::optional<ApiStore::Video> video = store.video(*vid);
    if (!video)
        ApiReply::fail(response, api_error::UnknownItem, refusal_text::UnknownVideo);
    return video;
}

} // namespace

ApiServer::ApiServer(ApiStore& store, ImModeration& im, Settings settings)
    : store_(store)
    , settings_(std::move(settings))
    , tokens_(settings_.tokenSecret)
    , jwt_(settings_.jwtKey)
    , loginThrottle_(store, settings_.loginLimits)
    , signatureGate_(settings_.signatureGate)
    , loginGate_(settings_.loginGate)
    , groups_(std::make_unique<GroupEndpoints>(*this, store, im))
{
    if (settings_.tokenSecret.size() < 32)
        throw std::runtime_error("token secret must hold at least 32 bytes");
    settings_.tokenSecret.clear();
    settings_.jwtKey.clear();
}

ApiServer::~ApiServer()
{
    stop();
}

int64_t ApiServer::nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int ApiServer::start(const std::string& host, int port)
{
    server_ = std::make_unique<httplib::SSLServer>(settings_.certFile.c_str(), settings_.keyFile.c_str());
    if (!server_->is_valid())
        return -1;
    server_->set_payload_max_length(kMaxBody);
    // Replies are small and written in pieces: without this, Nagle holds the
    // last piece until the client's delayed acknowledgement (up to 40 ms).
    server_->set_tcp_nodelay(true);
    // Before any body is read (handlers that read their own body included).
    server_->set_pre_routing_handler([](const Request& request, Response&) {
        acknowledgeAtOnce(request);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    routes();
    const int bound = port == 0 ? server_->bind_to_any_port(host) : (server_->bind_to_port(host, port) ? port : -1);
    if (bound < 0)
        return -1;
    if (baseUrl_.empty())
        baseUrl_ = settings_.publicUrl.empty() ? "https://" + host + ":" + std::to_string(bound) : settings_.publicUrl;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return bound;
}

void ApiServer::stop()
{
    if (server_)
        server_->stop();
    if (thread_.joinable())
        thread_.join();
}

std::string ApiServer::absoluteUrl(const std::string& pathOrUrl) const
{
    return !pathOrUrl.empty() && pathOrUrl[0] == '/' ? baseUrl_ + pathOrUrl : pathOrUrl;
}

void ApiServer::routes()
{
    auto& s = *server_;
    auto bind = [this](void (ApiServer::*method)(const Request&, Response&)) {
        return guarded([this, method](const Request& rq, Response& rs) { (this->*method)(rq, rs); });
    };
    // Every POST reads its own body, so that one stated limit holds for all.
    auto post = [&s](const std::string& path, httplib::Server::Handler handler) {
        s.Post(path, FormBody::reading(std::move(handler), kMaxBody));
    };
    post("/user/login", bind(&ApiServer::login));
    s.Get("/time/server", bind(&ApiServer::serverTime));
    post("/time/server", bind(&ApiServer::serverTime));
    post("/im/usersig", bind(&ApiServer::userSig));
    s.Get(R"(/live/room/([^/]*))", bind(&ApiServer::liveRoom));
    s.Get("/vod/room", bind(&ApiServer::videoCard));
    post("/vod/stream", bind(&ApiServer::videoStreams));
    post("/report/intake", bind(&ApiServer::intake));
    groups_->registerRoutes(s, guarded);
    if (!settings_.wwwDir.empty())
        s.set_mount_point("/www", settings_.wwwDir);
    if (!settings_.mediaDir.empty())
        s.set_mount_point("/media", settings_.mediaDir);
    s.set_error_handler([](const Request&, Response& response) {
        if (!response.body.empty())
            return;
        if (response.status == kHttpPayloadTooLarge)
            return FormBody::refuseTooLarge(response, kMaxBody);
        if (response.status == kHttpNotFound)
            return ApiReply::fail(response, api_error::NotFound, refusal_text::NoSuchEndpoint);
        ApiReply::fail(response, response.status, refusal_text::Refused);
    });
    // Only the path: query items carry tokens and must not reach the log.
    s.set_logger([](const Request& request, const Response& response) {
        spdlog::info("{} {} {}", request.method, request.path, response.status);
    });
}

std::optional<int64_t> ApiServer::authenticate(const Request& request, Response& response)
{
    RequestFields fields(request);
    const std::optional<std::string> token = fields.text("token", 512);
    if (!token) {
        ApiReply::fail(response, api_error::InvalidToken, refusal_text::TokenInvalid);
        return std::nullopt;
    }
    const int64_t now = nowMs();
    int64_t uid = 0, expire = 0;
    const ShortTokenCodec::Status status = tokens_.verify(*token, now / 1000, &uid, &expire);
    if (status != ShortTokenCodec::Status::Valid) {
        ApiReply::fail(response, api_error::InvalidToken,
                       status == ShortTokenCodec::Status::Expired ? refusal_text::TokenExpired : refusal_text::TokenInvalid);
        return std::nullopt;
    }
    const bool inHeaders = request.has_header("X-Velmo-Signature");
    const std::string timestamp = inHeaders ? header(request, "X-Velmo-Timestamp") : request.get_param_value("vts");
    const std::string nonce = inHeaders ? header(request, "X-Velmo-Nonce") : request.get_param_value("vnonce");
    const std::string signature = inHeaders ? header(request, "X-Velmo-Signature") : request.get_param_value("vsig");
    const bool timestampGood = !timestamp.empty() && timestamp.size() <= 15
        && timestamp.find_first_not_of("0123456789") == std::string::npos;
    if (!timestampGood || !isNonce(nonce) || signature.empty()) {
        ApiReply::fail(response, api_error::BadSignature, refusal_text::SignatureMissing);
        return std::nullopt;
    }
    if (std::llabs(now - std::stoll(timestamp)) > settings_.timestampWindowMs) {
        ApiReply::fail(response, api_error::StaleTimestamp, refusal_text::StaleTimestamp);
        return std::nullopt;
    }
    RequestSignature::Params params(request.params.begin(), request.params.end());
    const std::string expected = RequestSignature::sign(*token, request.method, request.path, params, timestamp, nonce);
    if (!Crypto::constantTimeEqual(expected, signature)) {
        ApiReply::fail(response, api_error::BadSignature, refusal_text::SignatureWrong);
        return std::nullopt;
    }
    if (!store_.useNonce(uid, nonce, now)) {
        ApiReply::fail(response, api_error::Replayed, refusal_text::Replayed);
        return std::nullopt;
    }
    return uid;
}

AdmissionGate::Pass ApiServer::admit(AdmissionGate& gate, Response& response)
{
    int64_t retryAfter = 0;
    AdmissionGate::Pass pass = gate.enter(nowMs(), &retryAfter);
    if (!pass) {
        // A standard busy answer: any HTTP client knows to come back later.
        response.set_header("Retry-After", std::to_string(retryAfter));
        ApiReply::fail(response, api_error::Busy, refusal_text::busy(retryAfter));
        response.status = kHttpServiceUnavailable;
    }
    return pass;
}

void ApiServer::login(const Request& request, Response& response)
{
    const AdmissionGate::Pass pass = admit(loginGate_, response);
    if (!pass)
        return;
    RequestFields fields(request);
    const auto name = fields.text("username", 64);
    const auto password = fields.text("password", 256);
    if (!name || !password)
        return ApiReply::fail(response, api_error::BadInput, fields.error());
    const int64_t now = nowMs();
    // Counted as a failure from here on, unless the password turns out right.
    const LoginThrottle::Attempt attempt = loginThrottle_.begin(*name, request.remote_addr, now);
    if (attempt.retryAfterSeconds > 0) {
        response.set_header("Retry-After", std::to_string(attempt.retryAfterSeconds));
        return ApiReply::fail(response, api_error::LoginThrottled,
                              refusal_text::loginThrottled(attempt.retryAfterSeconds));
    }
    const std::optional<ApiStore::User> user = store_.userByName(*name);
    // The hash is checked even for unknown names so both take the same time.
    static const std::string dummy = Crypto::hashPassword(Crypto::toHex(Crypto::randomBytes(16)));
    const bool good = Crypto::verifyPassword(*password, user ? user->passwordHash : dummy) && user;
    if (!good)
        return ApiReply::fail(response, api_error::LoginFailed, refusal_text::LoginFailed);
    loginThrottle_.succeeded(attempt);
    const int64_t expire = now / 1000 + settings_.tokenLifetimeSeconds;
    ApiReply::ok(response, {{"token", tokens_.issue(user->uid, expire)},
                            {"uid", std::to_string(user->uid)},
                            {"expire", expire},
                            {"nickname", user->nickname},
                            {"avatar", absoluteUrl(user->avatar)},
                            {"roomId", std::to_string(user->roomId)},
                            {"hasPhone", user->hasPhone}});
}

void ApiServer::serverTime(const Request&, Response& response)
{
    ApiReply::ok(response, {{"serverTime", nowMs()}});
}

void ApiServer::userSig(const Request& request, Response& response)
{
    // Before the signature check, which writes its nonce to the database.
    const AdmissionGate::Pass pass = admit(signatureGate_, response);
    if (!pass)
        return;
    const std::optional<int64_t> uid = authenticate(request, response);
    if (!uid)
        return;
    const int64_t now = nowMs() / 1000;
    const std::string userId = std::to_string(*uid);
    const std::string sig = jwt_.sign(userId + "@" + settings_.imDomain, now + settings_.userSigLifetimeSeconds, now);
    ApiReply::ok(response, {{"userId", userId}, {"sig", sig}});
}

void ApiServer::liveRoom(const Request& request, Response& response)
{
    const std::string id = request.matches.size() > 1 ? request.matches[1].str() : std::string();
    const bool digits = !id.empty() && id.size() <= 18 && id.find_first_not_of("0123456789") == std::string::npos;
    if (!digits)
        return ApiReply::fail(response, api_error::BadInput, refusal_text::BadRoomId);
    const std::optional<ApiStore::LiveRoom> room = store_.liveRoom(std::stoll(id));
    if (!room)
        return ApiReply::fail(response, api_error::UnknownItem, refusal_text::UnknownLiveRoom);
    ApiReply::ok(response, {{"room_id", room->roomId},
                            {"nickname", room->nickname},
                            {"room_name", room->roomName},
                            {"room_src", absoluteUrl(room->cover)},
                            {"AvatarMid", absoluteUrl(room->avatar)}});
}

void ApiServer::videoCard(const Request& request, Response& response)
{
    const std::optional<ApiStore::Video> video = requestedVideo(store_, request, response);
    if (!video)
        return;
    ApiReply::ok(response, {{"vid", video->vid},
                            {"nickname", video->nickname},
                            {"video_title", video->title},
                            {"video_cover", absoluteUrl(video->cover)}});
}

void ApiServer::videoStreams(const Request& request, Response& response)
{
    if (!authenticate(request, response))
        return;
    const std::optional<ApiStore::Video> video = requestedVideo(store_, request, response);
    if (!video)
        return;
    ApiReply::ok(response, {{"vid", video->vid},
                            {"stream", absoluteUrl(video->stream)},
                            {"high", absoluteUrl(video->high)},
                            {"super", absoluteUrl(video->super)}});
}

// The events of an intake post, or nothing with the reason in *error.
std::optional<std::vector<std::string>> ApiServer::intakeEvents(const std::string& text, std::string* error)
{
    // Stored events are read again by other programs: only clean text is
    // taken, so that every reader sees the same values.
    if (!json::accept(text)) {
        *error = refusal_text::EventsNotAnArray;
        return std::nullopt;
    }
    if (!StrictJson::isClean(text)) {
        *error = refusal_text::EventsNotCleanJson;
        return std::nullopt;
    }
    bool tooDeep = false;
    // Parts nested too deeply are dropped while parsing, so they are never built.
    const json events = json::parse(
        text,
        [&tooDeep](int depth, json::parse_event_t, json&) {
            tooDeep = tooDeep || depth > kMaxEventDepth;
            return !tooDeep;
        },
        false);
    if (tooDeep) {
        *error = refusal_text::EventsTooDeep;
        return std::nullopt;
    }
    if (!events.is_array() || events.empty() || events.size() > kMaxEvents) {
        *error = refusal_text::EventsNotAnArray;
        return std::nullopt;
    }
    std::vector<std::string> rows;
    for (const json& event : events) {
        if (!event.is_object() || !event.contains("event") || !event["event"].is_string()) {
            *error = refusal_text::EventWithoutCode;
            return std::nullopt;
        }
        rows.push_back(event.dump(-1, ' ', false, json::error_handler_t::replace));
        if (rows.back().size() > kMaxEventBytes) {
            *error = refusal_text::eventTooLarge(kMaxEventBytes);
            return std::nullopt;
        }
    }
    return rows;
}

void ApiServer::intake(const Request& request, Response& response)
{
    const std::optional<int64_t> uid = authenticate(request, response);
    if (!uid)
        return;
    RequestFields fields(request);
    const auto text = fields.text("events", kMaxBody);
    if (!text)
        return ApiReply::fail(response, api_error::BadInput, fields.error());
    std::string error;
    const std::optional<std::vector<std::string>> rows = intakeEvents(*text, &error);
    if (!rows)
        return ApiReply::fail(response, api_error::BadInput, error);
    const int64_t now = nowMs();
    if (!store_.addEventsWithinQuota(*uid, *rows, now, now - settings_.quotaWindowSeconds * 1000,
                                     settings_.eventsPerWindow))
        return ApiReply::fail(response, api_error::QuotaExceeded, refusal_text::TooManyEvents);
    ApiReply::ok(response, {{"accepted", rows->size()}});
}
