/*
 * Serves the group routes of the platform API. registerRoutes wraps each handler in the guard,
 * reads POST bodies through FormBody up to the server's body limit, and lets ModerationEndpoints
 * add its own routes. Most handlers start with caller(), which authenticates, checks the group and
 * looks up the caller's rank; then they validate fields and compare ranks. A moderating handler
 * makes its first IM server call before touching the database and returns ImFailed if that call is
 * refused. Otherwise the change is stored, recorded through ModerationLog and, for roles and
 * mutes, announced as a group tips line.
 */
#include "group_endpoints.h"

#include "api_error.h"
#include "api_server.h"
#include "api_store.h"
#include "group_tips.h"
#include "form_body.h"
#include "im_moderation.h"
#include "moderation_endpoints.h"
#include "moderation_log.h"
#include "refusal_texts.h"
#include "request_fields.h"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

using httplib::Request;
using httplib::Response;
using json = nlohmann::json;

namespace {

// Ranks as roleOf returns them and as ImModeration::Role numbers them. Handlers compare them with
// < and >=, so the numeric order member < admin < owner carries the rank rules.
constexpr int kMember = 1;
constexpr int kAdmin = 2;
constexpr int kOwner = 3;
// A duration equal to kPermanent, the top of setBlack's accepted range, asks for a mute without
// end and becomes until -1. Any smaller nonzero duration is added to the current time.
constexpr int64_t kPermanent = 4294967295LL;
// The slow-mode steps offered: seconds between two messages of one member.
constexpr int kSlowModeSteps[] = {0, 3, 10, 30, 60};

// Truncates the server's millisecond clock to whole seconds. Mute ends, reports and log entries
// all use this unit.
int64_t nowSeconds()
{
    return ApiServer::nowMs() / 1000;
}

} // namespace

// Holds references to server, store and IM interface, which must outlive this object, and owns the
// ModerationEndpoints it builds with a reference back to itself.
GroupEndpoints::GroupEndpoints(ApiServer& server, ApiStore& store, ImModeration& im)
    : server_(server)
    , store_(store)
    , im_(im)
    , moderation_(std::make_unique<ModerationEndpoints>(*this, store, im))
{
}

// Defaulted here, where ModerationEndpoints is a complete type, as the unique_ptr member's deleter
// requires.
GroupEndpoints::~GroupEndpoints() = default;

void GroupEndpoints::registerRoutes(httplib::Server& server, const Guard& guard)
{
    // Turns a handler member function into a guarded route handler. The lambda captures this, so
    // the registered routes must not outlive this object.
    auto bind = [this, &guard](void (GroupEndpoints::*method)(const Request&, Response&)) {
        return guard([this, method](const Request& rq, Response& rs) { (this->*method)(rq, rs); });
    };
    server.Get("/group/baseinfo", bind(&GroupEndpoints::baseInfo));
    // Each POST route first reads its form body through FormBody with this limit, then runs the
    // guarded handler.
    const size_t limit = ApiServer::kMaxBodyBytes;
    server.Post("/group/report", FormBody::reading(bind(&GroupEndpoints::report), limit));
    server.Post("/group/admin", FormBody::reading(bind(&GroupEndpoints::setAdmin), limit));
    server.Post("/group/black", FormBody::reading(bind(&GroupEndpoints::setBlack), limit));
    server.Get("/group/blacklist", bind(&GroupEndpoints::blackList));
    server.Post("/group/recall", FormBody::reading(bind(&GroupEndpoints::recall), limit));
    server.Post("/group/shuttime", FormBody::reading(bind(&GroupEndpoints::shutTime), limit));
    // ModerationEndpoints registers its own routes with the same guard.
    moderation_->registerRoutes(server, guard);
    server.Post("/group/slowmode", FormBody::reading(bind(&GroupEndpoints::slowMode), limit));
}

// Checks run in order: authentication, then the groupId field, then the group's existence. Each
// failure writes its own error reply and yields nullopt, so a handler that gets nullopt just
// returns. The role comes from roleOf; rank checks are left to the handlers.
std::optional<GroupEndpoints::Caller> GroupEndpoints::caller(const Request& request, Response& response)
{
    const std::optional<int64_t> uid = server_.authenticate(request, response);
    if (!uid)
        return std::nullopt;
    RequestFields fields(request);
    const std::optional<std::string> groupId = fields.groupId();
    if (!groupId) {
        ApiReply::fail(response, api_error::BadInput, fields.error());
        return std::nullopt;
    }
    if (!store_.group(*groupId)) {
        ApiReply::fail(response, api_error::UnknownGroup, refusal_text::UnknownGroup);
        return std::nullopt;
    }
    return Caller{*uid, *groupId, store_.roleOf(*groupId, *uid)};
}

// Does not authenticate; setAdmin and setBlack call it only after caller() has. The id text is
// parsed with stoll twice, once for the lookup and once for the result.
std::optional<int64_t> GroupEndpoints::targetUser(const Request& request, Response& response)
{
    RequestFields fields(request);
    const std::optional<std::string> uid = fields.digits("uid", 18);
    if (!uid) {
        ApiReply::fail(response, api_error::BadInput, fields.error());
        return std::nullopt;
    }
    if (!store_.userById(std::stoll(*uid))) {
        ApiReply::fail(response, api_error::UnknownUser, refusal_text::UnknownUser);
        return std::nullopt;
    }
    return std::stoll(*uid);
}

// Runs only after the change is stored, so a failed delivery is logged and the request still
// succeeds.
void GroupEndpoints::notify(const std::string& groupId, const std::string& tipJson)
{
    // A missing notice costs the members one tips line, not the change itself.
    if (!im_.sendGroupTips(groupId, tipJson))
        spdlog::warn("group tips not delivered in {}", groupId);
}

// Needs authentication but no rank. An unknown group is not an error here: the reply is status 0
// with an empty info object and an empty topList. A known group gets status 1.
void GroupEndpoints::baseInfo(const Request& request, Response& response)
{
    if (!server_.authenticate(request, response))
        return;
    RequestFields fields(request);
    const std::optional<std::string> groupId = fields.groupId();
    if (!groupId)
        return ApiReply::fail(response, api_error::BadInput, fields.error());
    const std::optional<ApiStore::Group> group = store_.group(*groupId);
    if (!group)
        return ApiReply::ok(response, {{"status", 0}, {"info", json::object()}, {"topList", json::array()}});
    // Notices keep the order store_.notices returns.
    json topList = json::array();
    for (const ApiStore::Notice& notice : store_.notices(*groupId))
        topList.push_back({{"title", notice.title}, {"content", notice.content}, {"tag", notice.tag},
                           {"type", notice.type}, {"link", notice.link}});
    // The online count goes out as text with a fixed suffix, e.g. 42 becomes "42" plus the suffix.
    // Icon paths are made absolute, and slow mode is read from the store separately.
    const json info = {{"groupId", group->id},
                       {"groupName", group->name},
                       {"profile", group->profile},
                       {"online", std::to_string(group->online) + "人"},
                       {"icon", server_.absoluteUrl(group->icon)},
                       {"inputType", group->inputType},
                       {"slowMode", store_.slowModeOf(group->id)}};
    ApiReply::ok(response, {{"status", 1}, {"info", info}, {"topList", topList}});
}

// Open to any caller of an existing group, whatever the rank; reason must lie in 1..100.
void GroupEndpoints::report(const Request& request, Response& response)
{
    const std::optional<Caller> who = caller(request, response);
    if (!who)
        return;
    RequestFields fields(request);
    const auto msgSeq = fields.digits("msgSeq");
    const auto reason = fields.integer("reason", 1, 100);
    if (!msgSeq || !reason)
        return ApiReply::fail(response, api_error::BadInput, fields.error());
    const ApiServer::Settings& limits = server_.settings();
    const int64_t now = nowSeconds();
    const ApiStore::Report filed{who->groupId, *msgSeq, static_cast<int>(*reason), who->uid, now};
    // The quota check and the insert are one store call. It gets the window start now minus
    // quotaWindowSeconds (e.g. window 3600 at now 10000 gives 6400) and reportsPerWindow. A false
    // return answers QuotaExceeded.
    if (!store_.addReportWithinQuota(filed, now - limits.quotaWindowSeconds, limits.reportsPerWindow))
        return ApiReply::fail(response, api_error::QuotaExceeded, refusal_text::TooManyReports);
    ApiReply::ok(response, json::object());
}

// type 1 makes the target an administrator; type 2 makes it a plain member.
void GroupEndpoints::setAdmin(const Request& request, Response& response)
{
    const std::optional<Caller> who = caller(request, response);
    if (!who)
        return;
    const std::optional<int64_t> target = targetUser(request, response);
    if (!target)
        return;
    RequestFields fields(request);
    const auto type = fields.integer("type", 1, 2);
    if (!type)
        return ApiReply::fail(response, api_error::BadInput, fields.error());
    // Fields are validated before the rank check, so a malformed request answers BadInput even for
    // a non-owner. Only the owner may change roles, and never the owner's own role.
    if (who->role != kOwner)
        return ApiReply::fail(response, api_error::Forbidden, refusal_text::OwnerOnly);
    if (store_.roleOf(who->groupId, *target) == kOwner)
        return ApiReply::fail(response, api_error::Forbidden, refusal_text::Outranked);
    const int role = *type == 1 ? kAdmin : kMember;
    // A muted member stays silent on the IM server until the mute ends or is
    // lifted; both give the IM server the role the database then holds.
    const bool muted = store_.muteUntil(who->groupId, *target, nowSeconds()) != 0;
    if (!muted && !im_.setRole(who->groupId, std::to_string(*target), static_cast<ImModeration::Role>(role)))
        return ApiReply::fail(response, api_error::ImFailed, refusal_text::ImRefused);
    // Stored only after the IM server took the role (or was skipped for a muted target), so a
    // refusal leaves both sides unchanged.
    store_.setRole(who->groupId, *target, role);
    ModerationLog(store_).record(who->groupId, who->uid, *target, ModerationLog::Action::RoleChange,
                                 json{{"role", role}}.dump(), nowSeconds());
    const std::string targetId = std::to_string(*target), by = std::to_string(who->uid);
    // The tip follows the new role: adminSet for kAdmin, adminRemoved for kMember.
    notify(who->groupId, role == kAdmin ? GroupTips::adminSet(targetId, by) : GroupTips::adminRemoved(targetId, by));
    ApiReply::ok(response, json::object());
}

// duration 0 lifts a mute, kPermanent mutes without end, and any other value mutes for that many
// seconds. isGlobe 1 passes validation but gets its own refusal.
void GroupEndpoints::setBlack(const Request& request, Response& response)
{
    const std::optional<Caller> who = caller(request, response);
    if (!who)
        return;
    const std::optional<int64_t> target = targetUser(request, response);
    if (!target)
        return;
    RequestFields fields(request);
    const auto duration = fields.integer("duration", 0, kPermanent);
    const auto isGlobe = fields.integer("isGlobe", 0, 1);
    if (!duration || !isGlobe)
        return ApiReply::fail(response, api_error::BadInput, fields.error());
    if (*isGlobe != 0)
        return ApiReply::fail(response, api_error::BadInput, refusal_text::PlatformWideBlackList);
    if (who->role < kAdmin)
        return ApiReply::fail(response, api_error::Forbidden, refusal_text::NoRight);
    const int targetRole = store_.roleOf(who->groupId, *target);
    // The target must rank strictly lower: an admin (2) cannot act on another admin (2) or the
    // owner (3), while the owner can act on an admin.
    if (targetRole >= who->role)
        return ApiReply::fail(response, api_error::Forbidden, refusal_text::Outranked);
    const std::string targetId = std::to_string(*target);
    if (*duration == 0) {
        if (!im_.liftMute(who->groupId, targetId))
            return ApiReply::fail(response, api_error::ImFailed, refusal_text::ImRefused);
        // Lifting a mute gives back plain membership; an administrator gets the role back.
        if (targetRole > kMember)
            im_.setRole(who->groupId, targetId, static_cast<ImModeration::Role>(targetRole));
        // The database is changed only after liftMute succeeded. A refused role restore is not
        // checked and does not stop the call.
        store_.removeMute(who->groupId, *target);
        ModerationLog(store_).record(who->groupId, who->uid, *target, ModerationLog::Action::Unmute, "{}",
                                     nowSeconds());
        // until 0 in the tip announces the lift.
        notify(who->groupId, GroupTips::muteChanged(targetId, std::to_string(who->uid), 0));
        return ApiReply::ok(response, json::object());
    }
    // E.g. duration 600 at now 1000 gives until 1600.
    const int64_t until = *duration == kPermanent ? -1 : nowSeconds() + *duration;
    if (!im_.setMute(who->groupId, targetId, until))
        return ApiReply::fail(response, api_error::ImFailed, refusal_text::ImRefused);
    store_.setMute(who->groupId, *target, until);
    ModerationLog(store_).record(who->groupId, who->uid, *target, ModerationLog::Action::Mute,
                                 json{{"until", until}}.dump(), nowSeconds());
    notify(who->groupId, GroupTips::muteChanged(targetId, std::to_string(who->uid), until));
    ApiReply::ok(response, json::object());
}

// Admins and the owner only. It lists mutes still active now; a mute without end (-1) is reported
// with expire 0.
void GroupEndpoints::blackList(const Request& request, Response& response)
{
    const std::optional<Caller> who = caller(request, response);
    if (!who)
        return;
    if (who->role < kAdmin)
        return ApiReply::fail(response, api_error::Forbidden, refusal_text::NoRight);
    json list = json::array();
    for (const ApiStore::Mute& mute : store_.activeMutes(who->groupId, nowSeconds()))
        list.push_back({{"nickname", mute.nickname},
                        {"account", std::to_string(mute.uid)},
                        {"icon", server_.absoluteUrl(mute.avatar)},
                        {"expire", mute.until < 0 ? 0 : mute.until}});
    ApiReply::ok(response, list);
}

// A failed IM lookup and a missing message answer different errors. The found id must be all
// digits, at most 18 of them, so it fits int64_t and stoll cannot throw.
std::optional<int64_t> GroupEndpoints::messageSender(const Caller& who, const std::string& msgSeq, Response& response)
{
    const ImModeration::MessageSender sender = im_.messageSender(who.groupId, msgSeq);
    if (sender.status == ImModeration::MessageSender::Status::Failed) {
        ApiReply::fail(response, api_error::ImFailed, refusal_text::ImLookupFailed);
        return std::nullopt;
    }
    if (sender.status == ImModeration::MessageSender::Status::Unknown) {
        ApiReply::fail(response, api_error::UnknownItem, refusal_text::UnknownMessage);
        return std::nullopt;
    }
    // Messages of accounts that are no platform user (the service's own
    // notices and take-backs) are nobody's to take back.
    const bool platformUser = !sender.userId.empty() && sender.userId.size() <= 18
        && sender.userId.find_first_not_of("0123456789") == std::string::npos;
    if (!platformUser) {
        ApiReply::fail(response, api_error::Forbidden, refusal_text::NotRecallable);
        return std::nullopt;
    }
    return std::stoll(sender.userId);
}

// Admins and the owner only. Moderators may take back their own messages; anyone else's message
// must come from a sender of strictly lower rank.
void GroupEndpoints::recall(const Request& request, Response& response)
{
    const std::optional<Caller> who = caller(request, response);
    if (!who)
        return;
    RequestFields fields(request);
    const auto namedSender = fields.digits("uid", 18);
    const auto msgSeq = fields.digits("msgSeq");
    if (!namedSender || !msgSeq)
        return ApiReply::fail(response, api_error::BadInput, fields.error());
    if (who->role < kAdmin)
        return ApiReply::fail(response, api_error::Forbidden, refusal_text::NoRight);
    // The rank rule applies to the sender the archive names; the client's
    // "uid" only has to agree with it.
    const std::optional<int64_t> senderUid = messageSender(*who, *msgSeq, response);
    if (!senderUid)
        return;
    if (*senderUid != who->uid && store_.roleOf(who->groupId, *senderUid) >= who->role)
        return ApiReply::fail(response, api_error::Forbidden, refusal_text::Outranked);
    const std::string sender = std::to_string(*senderUid);
    // Compared as decimal text, so a request uid with a leading zero does not match the sender's
    // to_string form.
    if (sender != *namedSender)
        return ApiReply::fail(response, api_error::BadInput, refusal_text::NotTheSender);
    if (!im_.takeBack(who->groupId, *msgSeq, sender, std::to_string(who->uid)))
        return ApiReply::fail(response, api_error::ImFailed, refusal_text::ImRefused);
    // Recorded only after the IM server took the message back.
    store_.addRecall(who->groupId, *msgSeq, *senderUid, who->uid, nowSeconds());
    ModerationLog(store_).record(who->groupId, who->uid, *senderUid, ModerationLog::Action::TakeBack,
                                 json{{"msgSeq", *msgSeq}}.dump(), nowSeconds());
    ApiReply::ok(response, json::object());
}

// Answers the raw muteUntil value for now; 0 means not muted, as setAdmin reads it. The uid is not
// checked for existence.
void GroupEndpoints::shutTime(const Request& request, Response& response)
{
    const std::optional<Caller> who = caller(request, response);
    if (!who)
        return;
    RequestFields fields(request);
    const auto uid = fields.digits("uid", 18);
    if (!uid)
        return ApiReply::fail(response, api_error::BadInput, fields.error());
    const int64_t target = std::stoll(*uid);
    // Members may ask about themselves; the black list is for moderators.
    if (target != who->uid && who->role < kAdmin)
        return ApiReply::fail(response, api_error::Forbidden, refusal_text::NoRight);
    ApiReply::ok(response, store_.muteUntil(who->groupId, target, nowSeconds()));
}

void GroupEndpoints::slowMode(const Request& request, Response& response)
{
    const std::optional<Caller> who = caller(request, response);
    if (!who)
        return;
    RequestFields fields(request);
    const auto seconds = fields.integer("seconds", 0, 60);
    if (!seconds)
        return ApiReply::fail(response, api_error::BadInput, fields.error());
    // The range check comes first, then the allowed steps: 5 passes 0..60 but is refused as a bad
    // value.
    if (std::find(std::begin(kSlowModeSteps), std::end(kSlowModeSteps), *seconds) == std::end(kSlowModeSteps))
        return ApiReply::fail(response, api_error::BadInput, refusal_text::badValue("seconds"));
    if (who->role < kAdmin)
        return ApiReply::fail(response, api_error::Forbidden, refusal_text::NoRight);
    // The IM server holds the members; the platform keeps what every window reads.
    if (!im_.setSlowMode(who->groupId, static_cast<int>(*seconds)))
        return ApiReply::fail(response, api_error::ImFailed, refusal_text::ImRefused);
    // Stored after the IM server accepted it, so baseInfo never reports a mode the IM server
    // refused.
    store_.setSlowMode(who->groupId, static_cast<int>(*seconds));
    // The group as a whole is the target.
    ModerationLog(store_).record(who->groupId, who->uid, 0, ModerationLog::Action::SlowMode,
                                 json{{"seconds", *seconds}}.dump(), nowSeconds());
    ApiReply::ok(response, json::object());
}
