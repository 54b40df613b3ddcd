#include "channel/client_user_info.h"

ClientUserInfo* ClientUserInfo::instance()
{
    // Function-local static: initialised once, safely, whichever thread comes first.
    static ClientUserInfo info;
    return &info;
}

void ClientUserInfo::setInfo(bool hasPhone, const QString& roomId)
{
    hasPhone_ = hasPhone;
    roomId_ = roomId;
}
