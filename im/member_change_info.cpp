#include "im/member_change_info.h"

#include "im/json_reader.h"

namespace im_sdk {

void parseMemberChangeInfo(const QJsonObject& obj, MemberChangeInfo& out)
{
    out.identifier = readString(obj, "group_tips_member_change_info_identifier");
    // The SDK spells this one key with a capital T.
    out.shutupTime = readInt(obj, "group_tips_member_change_info_shutupTime");
}

} // namespace im_sdk
