#pragma once

#include "short_token_codec.h"
#include "jwt_signer.h"
#include "admission_gate.h"
#include "login_throttle.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}
class ApiStore;
class ImModeration;
class GroupEndpoints;

// The HTTPS front of the platform API: routing, the reply envelope, request
// authentication and the endpoints that need no group rights. Requests are
// served on the HTTP library's worker threads; nothing is kept in memory
// between requests.
class ApiServer {
public:
    // The largest request body any endpoint takes (form or not); larger ones
    // are refused with HTTP 413 and api_error::TooLarge.
    static constexpr size_t kMaxBodyBytes = 64 * 1024;

    struct Settings {
        std::string certFile, keyFile;
        std::string tokenSecret;
        std::string jwtKey;           // JWK text
        std::string imDomain = "velmo.localhost";
        std::string publicUrl;        // base of the URLs handed out for files; empty: https://<listen>:<port>
        std::string wwwDir, mediaDir;
        int64_t tokenLifetimeSeconds = 7 * 24 * 3600;
        int64_t userSigLifetimeSeconds = 24 * 3600;
        int64_t timestampWindowMs = 5 * 60 * 1000;
        LoginThrottle::Limits loginLimits;
        // Signatures and password logins let in at once and per second;
        // more are answered HTTP 503 with Retry-After (AdmissionGate). A
        // login checks a slow password hash, so only 16 run at once; their
        // pace is the hash's (and the throttle's for wrong passwords).
        AdmissionGate::Limits signatureGate{64, 500, 500, 1};
        AdmissionGate::Limits loginGate{16, 0, 0, 1};
        // What one user may store through the write endpoints per quota window.
        int64_t quotaWindowSeconds = 3600;
        int64_t eventsPerWindow = 5000;
        int64_t reportsPerWindow = 30;
    };

    // Throws std::runtime_error when the keys are unusable.
    ApiServer(ApiStore& store, ImModeration& im, Settings settings);
    ~ApiServer();

    // Binds (port 0 picks a free one) and serves on a thread of its own.
    // Returns the port, or -1 when the address cannot be bound or TLS fails.
    int start(const std::string& host, int port);
    void stop();

    // Authenticates a signed request; on failure the refusal is written to
    // response and nothing is returned.
    std::optional<int64_t> authenticate(const httplib::Request& request, httplib::Response& response);
    std::string absoluteUrl(const std::string& pathOrUrl) const;
    const Settings& settings() const { return settings_; }
    static int64_t nowMs();

private:
    void routes();
    void login(const httplib::Request& request, httplib::Response& response);
    void serverTime(const httplib::Request& request, httplib::Response& response);
    void userSig(const httplib::Request& request, httplib::Response& response);
    void liveRoom(const httplib::Request& request, httplib::Response& response);
    void videoCard(const httplib::Request& request, httplib::Response& response);
    void videoStreams(const httplib::Request& request, httplib::Response& response);
    void intake(const httplib::Request& request, httplib::Response& response);
    static std::optional<std::vector<std::string>> intakeEvents(const std::string& text, std::string* error);
    // Lets one request through `gate`, or answers 503 with Retry-After.
    static AdmissionGate::Pass admit(AdmissionGate& gate, httplib::Response& response);

    ApiStore& store_;
    Settings settings_;
    ShortTokenCodec tokens_;
    JwtSigner jwt_;
    LoginThrottle loginThrottle_;
    AdmissionGate signatureGate_;
    AdmissionGate loginGate_;
    std::unique_ptr<GroupEndpoints> groups_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    std::string baseUrl_;
};
