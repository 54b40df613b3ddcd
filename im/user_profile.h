#pragma once

#include <QJsonObject>
#include <QString>

namespace im_sdk {

struct UserProfile {
    // False until a profile object was read, so callers can tell "not yet
    // fetched" from "fetched and empty".
    bool valid = false;
    QString identifier;
    QString nickName;
    QString faceUrl;
    int level = 0;
    int role = 0;
};

void parseUserProfile(const QJsonObject& obj, UserProfile& out);

} // namespace im_sdk
