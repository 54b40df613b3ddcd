#include "login_throttle.h"

#include "api_store.h"

#include <algorithm>

namespace {

std::string accountKey(const std::string& account)
{
    return "account:" + account;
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

int64_t LoginThrottle::retryAfterSeconds(const std::string& account, const std::string& address, int64_t nowMs)
{
    const int64_t wait = std::max(waitMs(accountKey(account), limits_.failuresPerAccount, nowMs),
                                  waitMs(addressKey(address), limits_.failuresPerAddress, nowMs));
    return wait <= 0 ? 0 : (wait + 999) / 1000;
}

void LoginThrottle::failed(const std::string& account, const std::string& address, int64_t nowMs)
{
    store_.addLoginFailure(accountKey(account), nowMs);
    store_.addLoginFailure(addressKey(address), nowMs);
}

void LoginThrottle::succeeded(const std::string& account)
{
    // The address keeps its count: logging into an account of one's own must
    // not reset the count of guesses at others from the same place.
    store_.clearLoginFailures(accountKey(account));
}
