/*
 * HTTP handlers for three group routes: taking back one member's recent messages in bulk, the
 * paged moderation log, and a paged view of a member's archived messages. Each handler resolves
 * the caller (and the target) through GroupEndpoints, checks fields with RequestFields, and
 * answers with ApiReply's envelope. A clean-up first asks the IM server for the sender's message
 * ids in the window, then claims them in the recalls table. It takes the claimed messages back one
 * by one, logs the count, and releases the claims it could not honour. Clean-up and the log need
 * role kAdmin or above, while the message view has no role check.
 */
#include "moderation_endpoints.h"

#include "api_error.h"
#include "api_server.h"
#include "api_store.h"
#include "form_body.h"
#include "im_moderation.h"
#include "moderation_log.h"
#include "refusal_texts.h"
#include "request_fields.h"

#include <QSqlQuery>
#include <QVariant>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <set>

using httplib::Request;
using httplib::Response;
using json = nlohmann::json;

namespace {

// Roles at or above this value may clean up and read the log.
constexpr int kAdmin = 2;
// Page size used when the count parameter is absent.
constexpr int kDefaultPage = 20;

int64_t nowSeconds()
{
    return ApiServer::nowMs() / 1000;
}

} // namespace

ModerationEndpoints::ModerationEndpoints(GroupEndpoints& groups, ApiStore& store, ImModeration& im)
    : groups_(groups)
    , store_(store)
    , im_(im)
{
}

// Every route passes through guard; bind turns a member function into a handler for it. Only the
// clean-up is a POST, with its body capped at kMaxBodyBytes by FormBody.
void ModerationEndpoints::registerRoutes(httplib::Server& server, const GroupEndpoints::Guard& guard)
{
    auto bind = [this, &guard](void (ModerationEndpoints::*method)(const Request&, Response&)) {
        return guard([this, method](const Request& rq, Response& rs) { (this->*method)(rq, rs); });
    };
    server.Post("/group/cleanup", FormBody::reading(bind(&ModerationEndpoints::cleanUp), ApiServer::kMaxBodyBytes));
    server.Get("/group/modlog", bind(&ModerationEndpoints::log));
    server.Get("/group/membermsgs", bind(&ModerationEndpoints::memberMessages));
}

// Only recalls stamped at or after since can match, so only those are loaded; a listed id already
// among them is skipped. For example, with since 1000 and a recall of "7" stamped 1200, "7" is
// left out of the result.
std::vector<std::string> ModerationEndpoints::claim(const std::string& groupId, const std::vector<std::string>& ids,
                                                    int64_t sender, int64_t by, int64_t at, int64_t since)
{
    std::vector<std::string> fresh;
    store_.exclusively("recalls:" + groupId, [&] {
        // A message sent since `since` can only have been taken back since then.
        std::set<std::string> claimed;
        QSqlQuery known = store_.execute("SELECT msg_seq FROM recalls WHERE group_id = ? AND at >= ?",
                                         {QString::fromStdString(groupId), qint64(since)});
        while (known.next())
            claimed.insert(known.value(0).toString().toStdString());
        for (const std::string& id : ids) {
            if (claimed.count(id))
                continue;
            store_.addRecall(groupId, id, sender, by, at);
            fresh.push_back(id);
        }
    });
    return fresh;
}

// The match includes the actor and the timestamp, so rows inserted by any other claim stay in
// place.
void ModerationEndpoints::unclaim(const std::string& groupId, const std::vector<std::string>& ids, int64_t by,
                                  int64_t at)
{
    for (const std::string& id : ids)
        store_.execute("DELETE FROM recalls WHERE group_id = ? AND msg_seq = ? AND by_uid = ? AND at = ?",
                       {QString::fromStdString(groupId), QString::fromStdString(id), qint64(by), qint64(at)});
}

// When the caller or the target cannot be resolved, the handler returns without writing a reply of
// its own.
void ModerationEndpoints::cleanUp(const Request& request, Response& response)
{
    const std::optional<GroupEndpoints::Caller> who = groups_.caller(request, response);
    if (!who)
        return;
    const std::optional<int64_t> target = groups_.targetUser(request, response);
    if (!target)
        return;
    RequestFields fields(request);
    // First a range check from 1 to the largest window, then exact membership. 600 passes both,
    // while 700 passes the range but fails membership with badValue.
    const std::optional<int64_t> within = fields.integer("within", 1, kWindows[std::size(kWindows) - 1]);
    if (!within)
        return ApiReply::fail(response, api_error::BadInput, fields.error());
    if (std::find(std::begin(kWindows), std::end(kWindows), *within) == std::end(kWindows))
        return ApiReply::fail(response, api_error::BadInput, refusal_text::badValue("within"));
    // The rank rule of the single take-back, checked once for every message.
    if (who->role < kAdmin)
        return ApiReply::fail(response, api_error::Forbidden, refusal_text::NoRight);
    // A caller may always clean up their own messages. Anyone else must rank strictly below the
    // caller, so an administrator (2) cannot clean up another administrator.
    if (*target != who->uid && store_.roleOf(who->groupId, *target) >= who->role)
        return ApiReply::fail(response, api_error::Forbidden, refusal_text::Outranked);

    // The same now is used for the lookup, the claim stamp, the log entry and the unclaim match;
    // the unclaim depends on that to find its own rows.
    const int64_t now = nowSeconds();
    const std::string sender = std::to_string(*target), by = std::to_string(who->uid);
    // The lower bound goes to the IM server in microseconds, with at most kMaxTakeBacks ids
    // returned. For example, now 10000 and within 600 give 9400000000.
    const ImModeration::SenderMessages found =
        im_.senderMessages(who->groupId, sender, (now - *within) * 1000000, kMaxTakeBacks);
    if (!found.ok)
        return ApiReply::fail(response, api_error::ImFailed, refusal_text::ImLookupFailed);
    // since is the same window start in seconds, so a recall of any message in the window is
    // stamped at or after it.
    const std::vector<std::string> mine = claim(who->groupId, found.ids, *target, who->uid, now, now - *within);
    size_t taken = 0;
    // Stops at the first refusal, so mine[0, taken) were taken back and the rest is one contiguous
    // tail.
    while (taken < mine.size() && im_.takeBack(who->groupId, mine[taken], sender, by))
        ++taken;
    // Logged even when only part succeeded, with the count actually taken back, which may be 0.
    ModerationLog(store_).record(who->groupId, who->uid, *target, ModerationLog::Action::CleanUp,
                                 json{{"within", *within}, {"count", taken}}.dump(), now);
    if (taken < mine.size()) {
        // What was not taken back stays for the next request to find.
        unclaim(who->groupId, std::vector<std::string>(mine.begin() + taken, mine.end()), who->uid, now);
        spdlog::warn("clean-up in {}: {} of {} messages taken back", who->groupId, taken, mine.size());
        return ApiReply::fail(response, api_error::ImFailed, refusal_text::ImRefused);
    }
    // The count can be 0 when nothing was found or everything was already claimed.
    ApiReply::ok(response, {{"count", taken}});
}

// Field errors are reported before the role check. An absent before (0) starts from the newest
// entry, and an absent count means 20.
void ModerationEndpoints::log(const Request& request, Response& response)
{
    const std::optional<GroupEndpoints::Caller> who = groups_.caller(request, response);
    if (!who)
        return;
    const bool hasBefore = request.has_param("before"), hasCount = request.has_param("count");
    RequestFields fields(request);
    const std::optional<int64_t> before = hasBefore ? fields.integer("before", 0, INT64_MAX) : int64_t(0);
    const std::optional<int64_t> count = hasCount ? fields.integer("count", 1, kMaxLogPage) : kDefaultPage;
    if (!before || !count)
        return ApiReply::fail(response, api_error::BadInput, fields.error());
    if (who->role < kAdmin)
        return ApiReply::fail(response, api_error::Forbidden, refusal_text::NoRight);
    // One more than asked tells whether another page follows.
    std::vector<ModerationLog::Entry> entries = ModerationLog(store_).page(who->groupId, *before, int(*count) + 1);
    // For example, count 20 and 21 rows returned give more as true and 20 items sent; the client's
    // next before is the last id sent.
    const bool more = entries.size() > size_t(*count);
    entries.resize(std::min(entries.size(), size_t(*count)));
    json items = json::array();
    for (const ModerationLog::Entry& entry : entries) {
        // A uid of 0 (the target of group-wide entries) or an unknown user gives an empty
        // nickname.
        const auto nickname = [this](int64_t uid) {
            const std::optional<ApiStore::User> user = uid ? store_.userById(uid) : std::nullopt;
            return user ? user->nickname : std::string();
        };
        // Parsed without exceptions; a detail that does not parse, or is not an object, is sent as
        // {}.
        json detail = json::parse(entry.detail, nullptr, false);
        // Ids go out as strings, and a target of 0 as the empty string.
        items.push_back({{"id", entry.id},
                         {"action", entry.action},
                         {"actor", std::to_string(entry.actor)},
                         {"actorNickname", nickname(entry.actor)},
                         {"target", entry.target ? std::to_string(entry.target) : std::string()},
                         {"targetNickname", nickname(entry.target)},
                         {"detail", detail.is_object() ? detail : json::object()},
                         {"at", entry.at}});
    }
    ApiReply::ok(response, {{"items", items}, {"more", more}});
}

void ModerationEndpoints::memberMessages(const Request& request, Response& response)
{
    // Members read the room's archive anyway; this is a view of it by sender.
    const std::optional<GroupEndpoints::Caller> who = groups_.caller(request, response);
    if (!who)
        return;
    const std::optional<int64_t> target = groups_.targetUser(request, response);
    if (!target)
        return;
    const bool hasBefore = request.has_param("before"), hasCount = request.has_param("count");
    RequestFields fields(request);
    const std::optional<int64_t> before = hasBefore ? fields.integer("before", 0, INT64_MAX) : int64_t(0);
    const std::optional<int64_t> count = hasCount ? fields.integer("count", 1, kMaxMessagesPage) : kDefaultPage;
    if (!before || !count)
        return ApiReply::fail(response, api_error::BadInput, fields.error());
    // before and count are passed to the IM server unchanged; before 0 is passed as it is.
    const ImModeration::SenderHistory found =
        im_.senderHistory(who->groupId, std::to_string(*target), *before, int(*count));
    if (!found.ok)
        return ApiReply::fail(response, api_error::ImFailed, refusal_text::ImLookupFailed);
    json items = json::array();
    for (const ImModeration::ArchivedText& message : found.messages)
        items.push_back({{"msgSeq", message.id}, {"text", message.text}});
    // A page can come out short while older messages remain (take-backs are
    // left out after reading), so only an empty page ends the list; the next
    // page starts below the last id of this one.
    ApiReply::ok(response, {{"items", items}, {"more", !found.messages.empty()}});
}
