#pragma once

#include <QJsonObject>
#include <QString>

namespace im_sdk {

struct MemberChangeInfo {
    QString identifier;
    int shutupTime = 0;
};

void parseMemberChangeInfo(const QJsonObject& obj, MemberChangeInfo& out);

} // namespace im_sdk
