#include "login_throttle.h"

#include "api_store.h"

#include <algorithm>

namespace {

// An address's text holds no "/", so the key names the pair unambiguously.
std::string accountKey(const std::string& account, const std::string& address)
{
    return "account:" + address + "/" + account;
}

std::string addressKey(const std::string& address)
{
    return "address:" + address;
}

} // namespace

LoginThrottle::LoginThrottle(ApiStore& store, Limits limits)
    : store_(store)
    , limits_(limits)
{
}

int64_t LoginThrottle::waitMs(const std::string& key, int limit, int64_t nowMs)
{
    // Attempts are allowed again once fewer than `limit` failures remain in
    // the window, that is when the limit-th most recent one leaves it.
    const std::optional<int64_t> at = store_.recentLoginFailure(key, limit, nowMs - limits_.windowMs);
    return at ? *at + limits_.windowMs - nowMs : 0;
}

LoginThrottle::Attempt LoginThrottle::begin(const std::string& account, const std::string& address, int64_t nowMs)
{
    Attempt attempt;
    attempt.accountKey = accountKey(account, address);
    const std::string byAddress = addressKey(address);
    // Both keys hold the address, so the address's lock covers both counts.
    store_.exclusively(byAddress, [&] {
        const int64_t wait = std::max(waitMs(attempt.accountKey, limits_.failuresPerAccountFromAddress, nowMs),
                                      waitMs(byAddress, limits_.failuresPerAddress, nowMs));
        if (wait > 0) {
            attempt.retryAfterSeconds = (wait + 999) / 1000;
            return;
        }
        attempt.failureIds = {store_.addLoginFailure(attempt.accountKey, nowMs),
                              store_.addLoginFailure(byAddress, nowMs)};
    });
    return attempt;
}

void LoginThrottle::succeeded(const Attempt& attempt)
{
    for (int64_t id : attempt.failureIds)
        store_.removeLoginFailure(id);
    store_.clearLoginFailures(attempt.accountKey);
}
