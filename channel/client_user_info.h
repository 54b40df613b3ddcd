#pragma once

#include <QString>

// What the parent client told us about the logged-in user. Written by the
// parent channel, read when composing messages; lives for the whole process.
class ClientUserInfo {
public:
    static ClientUserInfo* instance();

    void setInfo(bool hasPhone, const QString& roomId);
    bool hasPhone() const { return hasPhone_; }
    QString roomId() const { return roomId_; }

private:
    ClientUserInfo() = default;
    bool hasPhone_ = false;
    QString roomId_;
};
