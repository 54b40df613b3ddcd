/*
 * Fills a member record from one member object of a library result, assigning every field by its
 * library key, so nothing of a reused record survives; member lists, own-member look-ups and group
 * tips all read members this way.
 */
#include "im/group_member_info.h"

#include "im/json_reader.h"

namespace im_sdk {

void parseGroupMemberInfo(const QJsonObject& obj, GroupMemberInfo& out)
{
    out.identifier = readString(obj, "group_member_info_identifier");
    out.groupId = readString(obj, "group_member_info_group_id");
    out.joinTime = readInt(obj, "group_member_info_join_time");
    out.memberRole = readInt(obj, "group_member_info_member_role");
    out.msgSeq = readInt(obj, "group_member_info_msg_seq");
    out.shutupTime = readInt(obj, "group_member_info_shutup_time");
    out.nickName = readString(obj, "group_member_info_nick_name");
    out.faceUrl = readString(obj, "group_member_info_face_url");
}

} // namespace im_sdk
