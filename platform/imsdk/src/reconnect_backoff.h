#pragma once

#include <QtGlobal>

#include <random>

// When to try the servers again after a lost connection.
//
// A node that dies drops all of its members in the same second. Were they
// all to come back at once, the surviving node would take every TLS
// handshake, login, join and archive read together and fall over in turn.
// So each wait is drawn at random over a window ("full jitter"): the first
// over a few seconds, each failed round's window twice the last, up to a
// cap. A connection that stayed up for a while resets the rounds; one that
// drops again at once does not, so a flapping node is backed off from.
//
// A server that answers "busy" names a wait: the next round waits that long
// (bounded) plus a jitter that widens with each busy answer in a row, so the
// members it turned away do not return together either.
class ReconnectBackoff
{
public:
    struct Settings
    {
        int floorMs = 250;        // never sooner than this
        int firstSpreadMs = 3000; // the first round's window
        int capMs = 30000;        // no window wider than this
        int stableMs = 60000;     // a connection up this long resets the rounds
        int maxBusyWaitMs = 120000; // the longest wait a server may name
    };

    explicit ReconnectBackoff(quint32 seed);

    void setSettings(const Settings& settings) { s = settings; }
    const Settings& settings() const { return s; }

    // The connection came up, or went down, at nowMs (any steady clock).
    void connected(qint64 nowMs);
    void lost(qint64 nowMs);
    // A server refused the connection as busy and asked for this wait.
    void busy(int seconds);
    // The wait before the next round of attempts; counts the round.
    int nextDelayMs();

    // Rounds begun since the connection was last stable.
    int rounds() const { return roundCount; }
    // Busy answers in a row (since the last connection).
    int busyAnswers() const { return busyCount; }

private:
    int draw(int lowMs, int highMs);
    int windowMs(int doublings) const;

    Settings s;
    std::mt19937 random;
    int roundCount = 0;
    int busyCount = 0;
    int busyWaitMs = -1; // the wait named by the last busy answer, until used
    qint64 connectedAtMs = -1;
};
