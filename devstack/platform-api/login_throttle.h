#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ApiStore;

// Slows password guessing down without letting a guesser lock the owner
// out. Failed logins are counted per account name from one client address
// (known names or not, so the answer tells nothing about which names
// exist) and per client address over all names; once either has too many
// failures within the window, further attempts are refused, without
// checking the password, until the oldest counted failure leaves the
// window. Guesses from one address therefore never stop the owner logging
// in from another.
//
// The check and the count are one step: an attempt let through is counted
// as a failure at once, under a lock no other attempt from that address
// holds at the same time, and only a right password takes it back. So
// guesses sent together are throttled like guesses sent one by one. The
// counts live in the database, so every instance sees the same ones.
class LoginThrottle {
public:
    struct Limits {
        int failuresPerAccountFromAddress = 5;
        int failuresPerAddress = 20;
        int64_t windowMs = 15 * 60 * 1000;
    };
    struct Attempt {
        int64_t retryAfterSeconds = 0; // > 0: refused, try again after this many seconds
        std::string accountKey;
        std::vector<int64_t> failureIds; // what the attempt counted
    };

    LoginThrottle(ApiStore& store, Limits limits);

    // Lets one login attempt through (counting it as a failure) or refuses it.
    Attempt begin(const std::string& account, const std::string& address, int64_t nowMs);
    // The password was right: the attempt is taken back, and the account's
    // failures from this address are cleared (not the address's others, so
    // logging into an account of one's own does not reset the count of
    // guesses at others from the same place).
    void succeeded(const Attempt& attempt);

private:
    int64_t waitMs(const std::string& key, int limit, int64_t nowMs);

    ApiStore& store_;
    Limits limits_;
};
