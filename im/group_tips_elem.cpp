/*
 * Reads a group tip element into its record: plain fields by key, the affected users as a string
 * list, and the operator's profile and member record from nested objects. It also reads three
 * lists of member changes, changed profiles and changed member records. Each list goes through one
 * template that parses object entries in order with the matching record parser.
 */
#include "im/group_tips_elem.h"

#include "im/json_reader.h"

namespace im_sdk {
namespace {

// Lists keep the SDK's order; entries that are not objects are skipped
// rather than read as empty records, which would invent members.
template <typename Record, typename Parse>
QList<Record> parseObjectList(const QJsonArray& array, Parse parse)
{
    QList<Record> list;
    list.reserve(array.size());
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            continue;
        Record record;
        parse(value.toObject(), record);
        list.append(record);
    }
    return list;
}

} // namespace

void parseGroupTipsElem(const QJsonObject& elem, GroupTipsElem& out)
{
    out.tipType = readInt(elem, "group_tips_elem_tip_type");
    out.opUser = readString(elem, "group_tips_elem_op_user");
    out.groupName = readString(elem, "group_tips_elem_group_name");
    out.groupId = readString(elem, "group_tips_elem_group_id");
    out.userArray = readStringList(elem, "group_tips_elem_user_array");
    // Only object entries survive, so memberChanges may be shorter than its array and need not
    // line up with userArray.
    out.memberChanges = parseObjectList<MemberChangeInfo>(
        readArray(elem, "group_tips_elem_member_change_info_array"), parseMemberChangeInfo);
    parseUserProfile(readObject(elem, "group_tips_elem_op_user_info"), out.opUserInfo);
    parseGroupMemberInfo(readObject(elem, "group_tips_elem_op_group_memberinfo"), out.opMemberInfo);
    out.changedUserInfos = parseObjectList<UserProfile>(
        readArray(elem, "group_tips_elem_changed_user_info_array"), parseUserProfile);
    out.changedMemberInfos = parseObjectList<GroupMemberInfo>(
        readArray(elem, "group_tips_elem_changed_group_memberinfo_array"), parseGroupMemberInfo);
}

} // namespace im_sdk
