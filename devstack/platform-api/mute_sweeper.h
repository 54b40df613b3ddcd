#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class ApiStore;
class ImModeration;

// Lifts mutes whose end has passed and forgets old request nonces and login
// failures. It reads its work from the database on every round, so mutes end
// on time across a restart, and several instances may sweep the same
// database: each expired mute is lifted by one of them, and a renewed mute is
// never deleted.
class MuteSweeper {
public:
    MuteSweeper(ApiStore& store, ImModeration& im, std::chrono::milliseconds interval);
    ~MuteSweeper();

    void start();
    void stop();
    // One round; returns how many mutes were lifted.
    int sweepOnce(int64_t nowMs);

private:
    void run();

    ApiStore& store_;
    ImModeration& im_;
    std::chrono::milliseconds interval_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};
