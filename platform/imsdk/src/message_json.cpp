#include "message_json.h"

#include "profile_cache.h"

namespace MessageJson {

QJsonObject message(const QString& groupId, const ArchivedMessage& m, int status, const QString& self,
                    const ProfileCache& profiles)
{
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
                  {"message_sender_profile", profiles.json(m.sender)},
                  {"message_elem_array", m.elems}};
    if (!m.atUsers.isEmpty())
        o.insert(QStringLiteral("message_group_at_user_array"), m.atUsers);
    if (!m.cloudCustom.isEmpty())
        o.insert(QStringLiteral("message_cloud_custom_str"), m.cloudCustom);
    return o;
}

QJsonObject member(const QString& groupId, const GroupRoster::Member& m, const ProfileCache& profiles)
{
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
