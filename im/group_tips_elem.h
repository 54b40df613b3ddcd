/*
 * The decoded content of a group-tips message element: the tip type, the acting user with its
 * profile and member info, the affected user ids, and their change, profile and member records,
 * filled by parseGroupTipsElem.
 */
#pragma once

#include "im/group_member_info.h"
#include "im/member_change_info.h"
#include "im/user_profile.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace im_sdk {

struct GroupTipsElem {
    int tipType = 0;
    QString opUser;
    QString groupName;
    QString groupId;
    QStringList userArray;
    QList<MemberChangeInfo> memberChanges;
    UserProfile opUserInfo;
    GroupMemberInfo opMemberInfo;
    QList<UserProfile> changedUserInfos;
    QList<GroupMemberInfo> changedMemberInfos;
};

// Reads the group-tips keys of one element object.
void parseGroupTipsElem(const QJsonObject& elem, GroupTipsElem& out);

} // namespace im_sdk
