/*
 * Limits requests in progress and requests per second with a counter and a token bucket guarded by
 * one mutex. enter returns a Pass that counts as one request while it lives; its destructor calls
 * leave. An empty Pass means refusal, with retryAfterSeconds set.
 */
#include "admission_gate.h"

#include <algorithm>
#include <cmath>

AdmissionGate::Pass::Pass(Pass&& other) noexcept : gate_(other.gate_)
{
    // The moved-from Pass no longer decrements, so each admission is released exactly once.
    other.gate_ = nullptr;
}

AdmissionGate::Pass::~Pass()
{
    if (gate_)
        gate_->leave();
}

AdmissionGate::AdmissionGate(Limits limits) : limits_(limits), tokens_(limits.burst) {}

AdmissionGate::Pass AdmissionGate::enter(int64_t nowMs, int64_t* retryAfterSeconds)
{
    const int64_t least = std::max(limits_.retryAfterSeconds, 1);
    std::lock_guard<std::mutex> lock(mutex_);
    // A limit of 0 turns the in-progress check off.
    if (limits_.inProgress > 0 && inProgress_ >= limits_.inProgress) {
        *retryAfterSeconds = least;
        return Pass();
    }
    if (limits_.perSecond > 0) {
        if (lastRefillMs_ >= 0 && nowMs > lastRefillMs_)
            tokens_ = std::min<double>(limits_.burst, tokens_ + (nowMs - lastRefillMs_) * limits_.perSecond / 1000.0);
        // The first call only starts the clock; max keeps a clock reading that goes back from
        // rewinding it.
        lastRefillMs_ = std::max(lastRefillMs_, nowMs);
        if (tokens_ < 1) {
            // With 0.4 tokens at 2 per second, ceil(0.3) is 1 second, raised to least if that is
            // larger.
            const auto untilToken = int64_t(std::ceil((1 - tokens_) / limits_.perSecond));
            *retryAfterSeconds = std::max(least, untilToken);
            return Pass();
        }
        tokens_ -= 1;
    }
    ++inProgress_;
    return Pass(this);
}

void AdmissionGate::leave()
{
    std::lock_guard<std::mutex> lock(mutex_);
    --inProgress_;
}
