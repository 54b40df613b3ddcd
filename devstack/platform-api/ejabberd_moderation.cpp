#include "ejabberd_moderation.h"

#include "crypto.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <strictjson/strict_json.h>

#include <algorithm>
#include <utility>

namespace {

// The admin API's answer to a command that found nothing, such as an unknown message.
constexpr int kHttpNotFound = 404;

std::string xmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

} // namespace

EjabberdModeration::EjabberdModeration(Settings settings)
    : settings_(std::move(settings))
{
    const size_t scheme = settings_.apiUrl.find("://");
    const size_t pathStart = settings_.apiUrl.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    origin_ = settings_.apiUrl.substr(0, pathStart);
    prefix_ = pathStart == std::string::npos ? "/" : settings_.apiUrl.substr(pathStart);
    if (prefix_.empty() || prefix_.back() != '/')
        prefix_.push_back('/');
}

bool EjabberdModeration::loadCredentials(const std::string& fileText, Settings* settings)
{
    const nlohmann::json doc = nlohmann::json::parse(fileText, nullptr, false);
    if (!doc.is_object() || !doc.contains("user") || !doc["user"].is_string()
        || !doc.contains("password") || !doc["password"].is_string())
        return false;
    settings->adminJid = doc["user"].get<std::string>();
    settings->adminPassword = doc["password"].get<std::string>();
    return true;
}

bool EjabberdModeration::call(const std::string& command, const std::string& jsonBody, std::string* replyBody,
                              int* httpStatus)
{
    httplib::Client client(origin_);
    // The admin API's certificate is checked against the stack's own CA, never skipped.
    if (!settings_.caFile.empty())
        client.set_ca_cert_path(settings_.caFile.c_str());
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    client.set_basic_auth(settings_.adminJid.c_str(), settings_.adminPassword.c_str());
    const auto result = client.Post((prefix_ + command).c_str(), jsonBody, "application/json");
    if (!result) {
        spdlog::error("IM admin API {}: {}", command, httplib::to_string(result.error()));
        return false;
    }
    if (replyBody)
        *replyBody = result->body;
    if (httpStatus)
        *httpStatus = result->status;
    if (result->status != 200) {
        // Nothing found is an answer, not a fault of the IM server.
        spdlog::log(result->status == kHttpNotFound ? spdlog::level::info : spdlog::level::err,
                    "IM admin API {}: HTTP {}: {}", command, result->status, result->body);
        return false;
    }
    // Commands that report a result code answer 0 on success.
    if (!StrictJson::isClean(result->body)) {
        spdlog::error("IM admin API {}: answer is not clean JSON: {}", command, result->body);
        return false;
    }
    const nlohmann::json reply = nlohmann::json::parse(result->body, nullptr, false);
    return !reply.is_number_integer() || reply.get<int64_t>() == 0;
}

bool EjabberdModeration::setAffiliation(const std::string& groupId, const std::string& userId,
                                        const std::string& affiliation, int64_t muteUntil)
{
    // Our group module's command: besides the affiliation it keeps the join
    // time and mute end that members read with the member list.
    const nlohmann::json body = {{"name", groupId},
                                 {"service", settings_.mucService},
                                 {"jid", userId + "@" + settings_.imDomain},
                                 {"affiliation", affiliation},
                                 {"mute_until", muteUntil}};
    return call("velmo_set_affiliation", body.dump());
}

bool EjabberdModeration::sendToRoom(const std::string& groupId, const std::string& payload)
{
    const std::string room = groupId + "@" + settings_.mucService;
    const std::string id = Crypto::toHex(Crypto::randomBytes(8));
    const std::string stanza = "<message type='groupchat' id='" + id + "' to='" + xmlEscape(room) + "'>"
        + payload + "</message>";
    const nlohmann::json body = {{"from", settings_.adminJid}, {"to", room}, {"stanza", stanza}};
    return call("send_stanza", body.dump());
}

bool EjabberdModeration::setRole(const std::string& groupId, const std::string& userId, Role role)
{
    const char* affiliation = role == Role::Owner ? "owner" : role == Role::Admin ? "admin" : "member";
    return setAffiliation(groupId, userId, affiliation);
}

bool EjabberdModeration::setMute(const std::string& groupId, const std::string& userId, int64_t untilSeconds)
{
    // The IM server only records the end time for readers: the platform's sweep lifts the mute.
    return setAffiliation(groupId, userId, "none", untilSeconds);
}

bool EjabberdModeration::liftMute(const std::string& groupId, const std::string& userId)
{
    return setAffiliation(groupId, userId, "member");
}

bool EjabberdModeration::setSlowMode(const std::string& groupId, int seconds)
{
    const nlohmann::json body = {{"name", groupId}, {"service", settings_.mucService}, {"seconds", seconds}};
    return call("velmo_set_slow_mode", body.dump());
}

bool EjabberdModeration::takeBack(const std::string& groupId, const std::string& msgSeq, const std::string&,
                                  const std::string&)
{
    // The retraction element is the one the group service and the IM library
    // understand (devstack/ejabberd/mod_velmo.erl); who recalled what is kept
    // by the platform, not in the room. The body makes the server archive it
    // (it only stamps an archive id on messages with a body), and clients drop
    // room messages without an archive id.
    const std::string payload = "<body>message taken back</body>"
        "<apply-to xmlns='urn:xmpp:fasten:0' id='" + xmlEscape(msgSeq) + "'>"
        "<retract xmlns='urn:xmpp:message-retract:0'/></apply-to>";
    return sendToRoom(groupId, payload);
}

ImModeration::MessageSender EjabberdModeration::messageSender(const std::string& groupId, const std::string& msgSeq)
{
    const nlohmann::json body = {{"name", groupId}, {"service", settings_.mucService}, {"id", msgSeq}};
    std::string replyText;
    int status = 0;
    MessageSender sender;
    if (!call("velmo_message_sender", body.dump(), &replyText, &status)) {
        if (status == kHttpNotFound)
            sender.status = MessageSender::Status::Unknown;
        return sender;
    }
    const nlohmann::json reply =
        StrictJson::isClean(replyText) ? nlohmann::json::parse(replyText, nullptr, false) : nlohmann::json();
    if (!reply.is_object() || !reply.contains("sender") || !reply["sender"].is_string())
        return sender;
    // Platform users are <uid>@imDomain; any other account keeps its whole address.
    const std::string jid = reply["sender"].get<std::string>();
    const std::string userSuffix = "@" + settings_.imDomain;
    const size_t at = jid.size() - std::min(jid.size(), userSuffix.size());
    const std::string localPart = jid.substr(0, at);
    const bool platformUser = at > 0 && jid.compare(at, std::string::npos, userSuffix) == 0
        && localPart.find_first_not_of("0123456789") == std::string::npos;
    sender.userId = platformUser ? localPart : jid;
    sender.status = MessageSender::Status::Found;
    return sender;
}

bool EjabberdModeration::sendGroupTips(const std::string& groupId, const std::string& jsonText)
{
    // Carrier of a tip as the IM library reads it (platform/imsdk/src/group_tips.h).
    return sendToRoom(groupId, "<body>group tips</body><tips xmlns='urn:velmo:tips:0'>" + xmlEscape(jsonText)
                                   + "</tips>");
}

bool EjabberdModeration::ensureRoom(const std::string& groupId, const std::string& title,
                                    const std::string& description, const std::string& subject)
{
    const std::pair<const char*, std::string> options[] = {
        {"title", title},         {"description", description},  {"persistent", "true"},
        {"mam", "true"},          {"moderated", "true"},         {"members_by_default", "false"},
        // The subject is the group's notice: only the service sets it.
        {"allow_change_subj", "false"},
    };
    nlohmann::json list = nlohmann::json::array();
    for (const auto& option : options)
        list.push_back({{"name", option.first}, {"value", option.second}});
    list.push_back({{"name", "subject"}, {"value", subject}});
    const nlohmann::json create = {{"name", groupId},
                                   {"service", settings_.mucService},
                                   {"host", settings_.imDomain},
                                   {"options", list}};
    std::string reply;
    if (call("create_room_with_opts", create.dump(), &reply))
        return true;
    if (reply.find("already exists") == std::string::npos)
        return false;
    for (const auto& option : options) {
        const nlohmann::json change = {{"name", groupId},
                                       {"service", settings_.mucService},
                                       {"option", option.first},
                                       {"value", option.second}};
        if (!call("change_room_option", change.dump()))
            return false;
    }
    // The admin API cannot change a subject; the service account can, as a room message.
    return sendToRoom(groupId, "<subject>" + xmlEscape(subject) + "</subject>");
}

bool EjabberdModeration::setVcard(const std::string& userId, const std::string& name, const std::string& subname,
                                  const std::string& content)
{
    nlohmann::json body = {{"user", userId}, {"host", settings_.imDomain}, {"name", name}, {"content", content}};
    if (subname.empty())
        return call("set_vcard", body.dump());
    body["subname"] = subname;
    return call("set_vcard2", body.dump());
}

bool EjabberdModeration::setProfile(const std::string& userId, const std::string& nickname,
                                    const std::string& avatarUrl, int role, int level)
{
    return setVcard(userId, "NICKNAME", "", nickname) && setVcard(userId, "PHOTO", "EXTVAL", avatarUrl)
        && setVcard(userId, "ROLE", "", std::to_string(role)) && setVcard(userId, "TITLE", "", std::to_string(level));
}
