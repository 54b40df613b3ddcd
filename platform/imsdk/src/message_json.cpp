/*
 * Builds the caller-facing JSON objects from cached profiles, roster entries, archived messages
 * and a group's stated facts. message and member take names and faces from ProfileCache by user
 * id. groupInfo writes the facts with the occupant count in both count fields, and withRoster
 * overwrites the counts, owner and mute flag once a member list is known. The result helpers wrap
 * and unwrap the info object under one key.
 */
#include "message_json.h"

namespace {

// Stated as every group's maximum member count; nothing here checks any count against it.
const int kMaxMembers = 5000;
const char* const kInfoKey = "get_groups_info_result_info";

} // namespace

namespace MessageJson {

QJsonObject profile(const QString& id, const ProfileCache::Profile& p)
{
    return QJsonObject{{"user_profile_identifier", id},
                       {"user_profile_nick_name", p.nick},
                       {"user_profile_face_url", p.faceUrl},
                       {"user_profile_level", p.level},
                       {"user_profile_role", p.role}};
}

QJsonObject memberPage(int next, const QJsonArray& members)
{
    return QJsonObject{{"group_get_memeber_info_list_result_next_seq", next},
                       {"group_get_memeber_info_list_result_info_array", members}};
}

QJsonObject groupInfo(const QString& groupId, const GroupFacts& facts)
{
    QJsonObject info{{"group_detial_info_group_id", groupId}, {"group_detial_info_group_name", facts.name}};
    // Each named fact gets the prefix, so "introduction" becomes group_detial_info_introduction.
    for (auto it = facts.named.cbegin(); it != facts.named.cend(); ++it)
        info.insert(QStringLiteral("group_detial_info_") + it.key(), it.value());
    // Without a member list, both counts are the occupant count and mute-all is false; withRoster
    // replaces these.
    info.insert(QStringLiteral("group_detial_info_member_num"), facts.occupants);
    info.insert(QStringLiteral("group_detial_info_online_member_num"), facts.occupants);
    info.insert(QStringLiteral("group_detial_info_max_member_num"), kMaxMembers);
    info.insert(QStringLiteral("group_detial_info_is_shutup_all"), false);
    return info;
}

// info is taken by value, and the updated copy is returned.
QJsonObject withRoster(QJsonObject info, const GroupRoster& roster)
{
    info.insert(QStringLiteral("group_detial_info_member_num"), roster.memberCount());
    info.insert(QStringLiteral("group_detial_info_online_member_num"), roster.onlineCount());
    info.insert(QStringLiteral("group_detial_info_owener_identifier"), roster.owner());
    info.insert(QStringLiteral("group_detial_info_is_shutup_all"), roster.mutedAll());
    return info;
}

QJsonObject groupInfoResult(int code, const QString& desc)
{
    return QJsonObject{{"get_groups_info_result_code", code}, {"get_groups_info_result_desc", desc}};
}

QJsonObject withGroupInfo(QJsonObject result, const QJsonObject& info)
{
    result.insert(QLatin1String(kInfoKey), info);
    return result;
}

QJsonObject groupInfoOf(const QJsonObject& result)
{
    // An absent or non-object info yields an empty object.
    return result.value(QLatin1String(kInfoKey)).toObject();
}

QJsonObject message(const QString& groupId, const ArchivedMessage& m, int status, const QString& self,
                    const ProfileCache& profiles)
{
    // Sequence and unique id are both the archive id. The server time is that id divided by
    // 1000000 in integer arithmetic, so 5000000123 gives 5000, and an id of 0 falls back to the
    // client time. An empty sender is never from self.
    QJsonObject o{{"message_conv_id", groupId},
                  {"message_conv_type", 2},
                  {"message_sender", m.sender},
                  {"message_msg_id", m.msgId},
                  {"message_unique_id", double(m.id)},
                  {"message_seq", double(m.id)},
                  {"message_rand", 0},
                  {"message_client_time", double(m.clientTime)},
                  {"message_server_time", double(m.id ? qint64(m.id / 1000000) : m.clientTime)},
                  {"message_is_from_self", !m.sender.isEmpty() && m.sender == self},
                  {"message_status", status},
                  {"message_sender_profile", profile(m.sender, profiles.profile(m.sender))},
                  {"message_elem_array", m.elems}};
    if (!m.atUsers.isEmpty())
        o.insert(QStringLiteral("message_group_at_user_array"), m.atUsers);
    if (!m.cloudCustom.isEmpty())
        o.insert(QStringLiteral("message_cloud_custom_str"), m.cloudCustom);
    return o;
}

QJsonObject member(const QString& groupId, const GroupRoster::Member& m, const ProfileCache& profiles)
{
    // Name and face come from the profile cache; everything else comes from the roster entry.
    const auto p = profiles.profile(m.userId);
    return QJsonObject{{"group_member_info_identifier", m.userId},
                       {"group_member_info_group_id", groupId},
                       {"group_member_info_join_time", double(m.joinTime)},
                       {"group_member_info_member_role", m.role},
                       {"group_member_info_msg_seq", 0},
                       {"group_member_info_shutup_time", double(m.muteEnd)},
                       {"group_member_info_nick_name", p.nick},
                       {"group_member_info_face_url", p.faceUrl}};
}

QJsonObject revokeLocator(const QString& groupId, const ArchivedMessage& m, const QString& self)
{
    // Time, sequence and unique id follow message, except that an id of 0 gives time 0 with no
    // fallback; is_self compares sender with self directly.
    return QJsonObject{{"message_locator_conv_id", groupId},
                       {"message_locator_conv_type", 2},
                       {"message_locator_is_revoked", true},
                       {"message_locator_time", double(m.id / 1000000)},
                       {"message_locator_seq", double(m.id)},
                       {"message_locator_is_self", m.sender == self},
                       {"message_locator_rand", 0},
                       {"message_locator_unique_id", double(m.id)}};
}

} // namespace MessageJson
