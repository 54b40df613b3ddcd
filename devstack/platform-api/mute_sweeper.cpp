#include "mute_sweeper.h"

#include "api_server.h"
#include "api_store.h"
#include "group_tips.h"
#include "im_moderation.h"

#include <spdlog/spdlog.h>

namespace {
// Nonces only matter while their timestamp is inside the accepted window.
constexpr int64_t kNonceKeepMs = 15 * 60 * 1000;
// Longer than any login throttle's window.
constexpr int64_t kLoginFailureKeepMs = 24 * 3600 * 1000;
}

MuteSweeper::MuteSweeper(ApiStore& store, ImModeration& im, std::chrono::milliseconds interval)
    : store_(store)
    , im_(im)
    , interval_(interval)
{
}

MuteSweeper::~MuteSweeper()
{
    stop();
}

void MuteSweeper::start()
{
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void MuteSweeper::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

int MuteSweeper::sweepOnce(int64_t nowMs)
{
    int lifted = 0;
    for (const ApiStore::Mute& mute : store_.expiredMutes(nowMs / 1000)) {
        const std::string uid = std::to_string(mute.uid);
        // Taken before lifting: of several instances sweeping one database
        // only the one that took it lifts it and tells the group.
        if (!store_.removeMuteIfUntil(mute.groupId, mute.uid, mute.until))
            continue;
        // Put back when the IM server refuses, so the next round retries.
        if (!im_.liftMute(mute.groupId, uid)) {
            store_.restoreMute(mute.groupId, mute.uid, mute.until);
            continue;
        }
        const int role = store_.roleOf(mute.groupId, mute.uid);
        if (role > 1)
            im_.setRole(mute.groupId, uid, static_cast<ImModeration::Role>(role));
        im_.sendGroupTips(mute.groupId, GroupTips::muteChanged(uid, "", 0));
        ++lifted;
    }
    store_.pruneNonces(nowMs - kNonceKeepMs);
    store_.pruneLoginFailures(nowMs - kLoginFailureKeepMs);
    return lifted;
}

void MuteSweeper::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        try {
            sweepOnce(ApiServer::nowMs());
        } catch (const std::exception& e) {
            spdlog::error("mute sweep: {}", e.what());
        }
        lock.lock();
        wake_.wait_for(lock, interval_, [this] { return stopping_; });
    }
}
