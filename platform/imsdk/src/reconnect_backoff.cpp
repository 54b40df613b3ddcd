#include "reconnect_backoff.h"

#include <algorithm>
#include <utility>

namespace {
// Enough doublings to pass any cap; more would overflow.
const int kMaxDoublings = 20;
} // namespace

ReconnectBackoff::ReconnectBackoff(quint32 seed) : random(seed) {}

void ReconnectBackoff::connected(qint64 nowMs)
{
    connectedAtMs = nowMs;
    busyCount = 0;
    busyWaitMs = -1;
}

void ReconnectBackoff::lost(qint64 nowMs)
{
    if (connectedAtMs >= 0 && nowMs - connectedAtMs >= s.stableMs)
        roundCount = 0;
    connectedAtMs = -1;
}

void ReconnectBackoff::busy(int seconds)
{
    ++busyCount;
    const qint64 named = qint64(std::max(seconds, 0)) * 1000;
    busyWaitMs = int(std::min<qint64>(named, s.maxBusyWaitMs));
}

int ReconnectBackoff::windowMs(int doublings) const
{
    const qint64 spread = qint64(std::max(s.firstSpreadMs, 0)) << std::min(doublings, kMaxDoublings);
    return int(std::min<qint64>(spread, std::max(s.capMs, s.floorMs)));
}

int ReconnectBackoff::draw(int lowMs, int highMs)
{
    if (highMs <= lowMs)
        return lowMs;
    return std::uniform_int_distribution<int>(lowMs, highMs)(random);
}

int ReconnectBackoff::nextDelayMs()
{
    if (busyWaitMs >= 0) {
        // The server is alive and said when: that wait, then a jitter that
        // widens with each refusal in a row. The rounds do not grow.
        const int named = std::exchange(busyWaitMs, -1);
        return named + draw(0, windowMs(busyCount - 1));
    }
    const int window = windowMs(roundCount);
    ++roundCount;
    return draw(s.floorMs, std::max(window, s.floorMs));
}
