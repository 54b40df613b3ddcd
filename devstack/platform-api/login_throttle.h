#pragma once

#include <cstdint>
#include <string>

class ApiStore;

// Slows password guessing down. Failed logins are counted per account name
// (known or not, so the answer tells nothing about which names exist) and
// per client address; once either has too many failures within the window,
// further attempts are refused, without checking the password, until the
// oldest counted failure leaves the window. Successful logins are never
// counted, and one clears its account's failures. The counts live in the
// database, so every instance sees the same ones.
class LoginThrottle {
public:
    struct Limits {
        int failuresPerAccount = 5;
        int failuresPerAddress = 20;
        int64_t windowMs = 15 * 60 * 1000;
    };

    LoginThrottle(ApiStore& store, Limits limits);

    // 0 when a login may be tried now, else the seconds to wait.
    int64_t retryAfterSeconds(const std::string& account, const std::string& address, int64_t nowMs);
    void failed(const std::string& account, const std::string& address, int64_t nowMs);
    void succeeded(const std::string& account);

private:
    int64_t waitMs(const std::string& key, int limit, int64_t nowMs);

    ApiStore& store_;
    Limits limits_;
};
