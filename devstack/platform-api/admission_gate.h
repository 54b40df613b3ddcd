#pragma once

#include <cstdint>
#include <mutex>

// Caps one kind of request (signatures, logins) so that a storm of them is
// answered "busy, come back in N s" at once instead of queueing behind every
// worker thread: when a node of the IM service dies, every member it carried
// may ask for a fresh signature in the same second, and the service has to
// stay responsive for everything else meanwhile. Two limits: requests of the
// kind in progress at once, and requests let in over time (a token bucket:
// `burst` at once after a quiet spell, `perSecond` on average). A limit of 0
// is no limit. Safe to use from every worker thread.
class AdmissionGate {
public:
    struct Limits {
        int inProgress = 0;
        double perSecond = 0;
        int burst = 0;
        int retryAfterSeconds = 1; // the least wait named to a refused caller
    };

    // A request let in, or refused (false); a request let in ends with its pass.
    class Pass {
    public:
        Pass() = default;
        Pass(Pass&& other) noexcept;
        Pass& operator=(Pass&&) = delete;
        Pass(const Pass&) = delete;
        ~Pass();
        explicit operator bool() const { return gate_ != nullptr; }

    private:
        friend class AdmissionGate;
        explicit Pass(AdmissionGate* gate) : gate_(gate) {}
        AdmissionGate* gate_ = nullptr;
    };

    explicit AdmissionGate(Limits limits);

    // Lets one request in at nowMs (any steady clock), or refuses it and
    // sets *retryAfterSeconds to the whole seconds after which one would be
    // let in.
    Pass enter(int64_t nowMs, int64_t* retryAfterSeconds);

private:
    void leave();

    const Limits limits_;
    std::mutex mutex_;
    int inProgress_ = 0;
    double tokens_ = 0;
    int64_t lastRefillMs_ = -1;
};
