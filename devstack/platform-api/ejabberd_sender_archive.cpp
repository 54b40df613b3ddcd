// EjabberdModeration's reading of one member's messages from the room
// archive, kept beside the class's other calls to the admin API.
#include "ejabberd_moderation.h"

#include <nlohmann/json.hpp>
#include <strictjson/strict_json.h>

namespace {

// Accepts 1 to 20 decimal digits: "42" passes, while "", "-1", "12a" and a 21-digit text fail.
bool isArchiveId(const std::string& text)
{
    return !text.empty() && text.size() <= 20 && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

ImModeration::SenderMessages EjabberdModeration::senderMessages(const std::string& groupId,
                                                                const std::string& userId, int64_t sinceMicros,
                                                                int limit)
{
    // devstack/ejabberd/mod_velmo_sender_archive.erl: ids as decimal text,
    // take-backs and what they already took back left out.
    const nlohmann::json body = {{"name", groupId},
                                 {"service", settings_.mucService},
                                 {"sender", userId + "@" + settings_.imDomain},
                                 {"since", sinceMicros},
                                 {"limit", limit}};
    std::string replyText;
    SenderMessages found;
    // A failed call or a reply that is not clean JSON returns before ok is set true, so callers
    // can tell a failure from an empty list.
    if (!call("velmo_sender_messages", body.dump(), &replyText) || !StrictJson::isClean(replyText))
        return found;
    const nlohmann::json reply = nlohmann::json::parse(replyText, nullptr, false);
    if (!reply.is_array())
        return found;
    // An empty array yields ok with no ids.
    for (const nlohmann::json& id : reply) {
        const std::string text = id.is_string() ? id.get<std::string>() : std::string();
        // A single non-string or non-numeric element rejects the whole reply; ids pushed earlier
        // stay in found.ids, but ok is never set.
        if (!isArchiveId(text))
            return found;
        found.ids.push_back(text);
    }
    found.ok = true;
    return found;
}

ImModeration::SenderHistory EjabberdModeration::senderHistory(const std::string& groupId, const std::string& userId,
                                                              int64_t beforeId, int limit)
{
    const nlohmann::json body = {{"name", groupId},
                                 {"service", settings_.mucService},
                                 {"sender", userId + "@" + settings_.imDomain},
                                 {"before", beforeId},
                                 {"limit", limit}};
    std::string replyText;
    SenderHistory found;
    // Works the same way as senderMessages: a failed call or unclean JSON returns before ok is
    // set.
    if (!call("velmo_sender_history", body.dump(), &replyText) || !StrictJson::isClean(replyText))
        return found;
    const nlohmann::json reply = nlohmann::json::parse(replyText, nullptr, false);
    if (!reply.is_array())
        return found;
    for (const nlohmann::json& item : reply) {
        // Each item needs a string "text" and a string "id" that passes isArchiveId; the first
        // item that breaks this ends the read without setting ok.
        if (!item.is_object() || !item.contains("id") || !item["id"].is_string() || !item.contains("text")
            || !item["text"].is_string() || !isArchiveId(item["id"].get<std::string>()))
            return found;
        found.messages.push_back({item["id"].get<std::string>(), item["text"].get<std::string>()});
    }
    // An empty array counts as success with no messages, so the caller can tell a finished history
    // from an error.
    found.ok = true;
    return found;
}
