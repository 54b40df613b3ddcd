#include "ejabberd_moderation.h"

#include "crypto.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <utility>

namespace {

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

bool EjabberdModeration::call(const std::string& command, const std::string& jsonBody)
{
    httplib::Client client(origin_);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    client.set_basic_auth(settings_.adminJid.c_str(), settings_.adminPassword.c_str());
    const auto result = client.Post((prefix_ + command).c_str(), jsonBody, "application/json");
    if (!result) {
        spdlog::error("IM admin API {}: {}", command, httplib::to_string(result.error()));
        return false;
    }
    if (result->status != 200) {
        spdlog::error("IM admin API {}: HTTP {}: {}", command, result->status, result->body);
        return false;
    }
    // Commands that report a result code answer 0 on success.
    const nlohmann::json reply = nlohmann::json::parse(result->body, nullptr, false);
    return !reply.is_number_integer() || reply.get<int64_t>() == 0;
}

bool EjabberdModeration::setAffiliation(const std::string& groupId, const std::string& userId,
                                        const std::string& affiliation)
{
    const nlohmann::json body = {{"name", groupId},
                                 {"service", settings_.mucService},
                                 {"jid", userId + "@" + settings_.imDomain},
                                 {"affiliation", affiliation}};
    return call("set_room_affiliation", body.dump());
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

bool EjabberdModeration::setMute(const std::string& groupId, const std::string& userId, int64_t)
{
    // The IM server has no end time for a mute: the platform's sweep lifts it.
    return setAffiliation(groupId, userId, "none");
}

bool EjabberdModeration::liftMute(const std::string& groupId, const std::string& userId)
{
    return setAffiliation(groupId, userId, "member");
}

bool EjabberdModeration::takeBack(const std::string& groupId, const std::string& msgSeq,
                                  const std::string& senderId, const std::string& byUserId)
{
    const std::string payload = "<apply-to xmlns='urn:xmpp:fasten:0' id='" + xmlEscape(msgSeq) + "'>"
        "<retract xmlns='urn:xmpp:message-retract:0'/></apply-to>"
        "<velmo-recall xmlns='urn:velmo:moderation' sender='" + xmlEscape(senderId)
        + "' by='" + xmlEscape(byUserId) + "'/>";
    return sendToRoom(groupId, payload);
}

bool EjabberdModeration::sendGroupTips(const std::string& groupId, const std::string& jsonText)
{
    return sendToRoom(groupId, "<velmo-tips xmlns='urn:velmo:tips'>" + xmlEscape(jsonText) + "</velmo-tips>");
}
