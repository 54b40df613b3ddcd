/*
 * Reads a user profile from the library's JSON object into out. It marks the result valid whatever
 * keys the object held.
 */
#include "im/user_profile.h"

#include "im/json_reader.h"

namespace im_sdk {

void parseUserProfile(const QJsonObject& obj, UserProfile& out)
{
    out.identifier = readString(obj, "user_profile_identifier");
    out.nickName = readString(obj, "user_profile_nick_name");
    out.faceUrl = readString(obj, "user_profile_face_url");
    out.level = readInt(obj, "user_profile_level");
    out.role = readInt(obj, "user_profile_role");
    out.valid = true;
}

} // namespace im_sdk
