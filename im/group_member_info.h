/*
 * One group member as the IM library reports it, and the reader that fills it from a result
 * object.
 */
#pragma once

#include <QJsonObject>
#include <QString>

namespace im_sdk {

struct GroupMemberInfo {
    QString identifier;
    QString groupId;
    int joinTime = 0;
    int memberRole = 0;
    int msgSeq = 0;
    int shutupTime = 0;
    QString nickName;
    QString faceUrl;
};

void parseGroupMemberInfo(const QJsonObject& obj, GroupMemberInfo& out);

} // namespace im_sdk
