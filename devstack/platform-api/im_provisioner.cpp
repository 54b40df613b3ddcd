/*
 * Brings the IM server in line with the database. run first sets every user's profile, then
 * provisions each group, and stops with false at the first refusal. provisionGroup ensures the
 * room, with the first notice as subject, and restores a nonzero slow mode. It then sets each
 * user's affiliation in that group: a mute for users muted at nowSeconds, otherwise the stored
 * role.
 */
#include "im_provisioner.h"

#include "api_store.h"
#include "ejabberd_moderation.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
// Seeded users carry no platform role or level of their own yet.
constexpr int kProfileRole = 0;
constexpr int kProfileLevel = 1;
} // namespace

ImProvisioner::ImProvisioner(ApiStore& store, EjabberdModeration& im, std::string publicUrl)
    : store_(store)
    , im_(im)
    , publicUrl_(std::move(publicUrl))
{
}

std::string ImProvisioner::absolute(const std::string& path) const
{
    // Only paths starting with '/' get publicUrl_ in front, e.g. "/a.png" becomes publicUrl_ +
    // "/a.png". Empty text and full URLs pass unchanged.
    return !path.empty() && path[0] == '/' ? publicUrl_ + path : path;
}

bool ImProvisioner::run(int64_t nowSeconds)
{
    for (const ApiStore::User& user : store_.users()) {
        if (!im_.setProfile(std::to_string(user.uid), user.nickname, absolute(user.avatar), kProfileRole,
                            kProfileLevel)) {
            spdlog::error("IM provisioning: profile of {} refused", user.uid);
            return false;
        }
    }
    for (const std::string& groupId : store_.groupIds()) {
        if (!provisionGroup(groupId, nowSeconds))
            return false;
    }
    return true;
}

bool ImProvisioner::provisionGroup(const std::string& groupId, int64_t nowSeconds)
{
    const std::optional<ApiStore::Group> group = store_.group(groupId);
    if (!group)
        return false;
    const std::vector<ApiStore::Notice> notices = store_.notices(groupId);
    // With no notices the subject is empty.
    const std::string subject = notices.empty() ? std::string() : notices.front().content;
    if (!im_.ensureRoom(groupId, group->name, group->profile, subject)) {
        spdlog::error("IM provisioning: room {} refused", groupId);
        return false;
    }
    // A room whose IM state was lost gets the slow mode its members are told of.
    const int slowMode = store_.slowModeOf(groupId);
    // A slow mode of 0 is not sent to the IM server.
    if (slowMode != 0 && !im_.setSlowMode(groupId, slowMode)) {
        spdlog::error("IM provisioning: slow mode of {} refused", groupId);
        return false;
    }
    for (const ApiStore::User& user : store_.users()) {
        const std::string uid = std::to_string(user.uid);
        // A muted member stays without affiliation, which is what keeps it silent.
        const int64_t muteEnd = store_.muteUntil(groupId, user.uid, nowSeconds);
        // Any nonzero end, dated or -1, sets a mute in place of the role.
        const bool ok = muteEnd != 0
            ? im_.setMute(groupId, uid, muteEnd)
            : im_.setRole(groupId, uid, static_cast<ImModeration::Role>(store_.roleOf(groupId, user.uid)));
        if (!ok) {
            spdlog::error("IM provisioning: affiliation of {} in {} refused", uid, groupId);
            return false;
        }
    }
    return true;
}
