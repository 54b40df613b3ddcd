/*
 * Holds one member's group standing as QML properties, and each setter stores its value through
 * one helper that signals only on a change.
 */
#include "chatroom/user_info.h"

#include <QMetaType>

#include <utility>

namespace {

template <typename T, typename Signal>
void assign(UserInfo* owner, T& field, T value, Signal changed)
{
    // An equal value changes nothing and emits nothing.
    if (field == value)
        return;
    // Stored before the signal, so a handler reading the property sees the new value.
    field = std::move(value);
    emit (owner->*changed)();
}

} // namespace

UserInfo::UserInfo(QObject* parent)
    : QObject(parent)
{
    // Lets the object travel in property values to QML under its own name.
    qRegisterMetaType<UserInfo*>("UserInfo");
}

void UserInfo::setUid(QString uid)
{
    assign(this, uid_, std::move(uid), &UserInfo::uidChanged);
}

void UserInfo::setJoinTime(int joinTime)
{
    assign(this, joinTime_, joinTime, &UserInfo::joinTimeChanged);
}

void UserInfo::setMemberRole(int memberRole)
{
    assign(this, memberRole_, memberRole, &UserInfo::memberRoleChanged);
}

void UserInfo::setShutupTime(int shutupTime)
{
    assign(this, shutupTime_, shutupTime, &UserInfo::shutupTimeChanged);
}

void UserInfo::setNickName(QString nickName)
{
    assign(this, nickName_, std::move(nickName), &UserInfo::nickNameChanged);
}

void UserInfo::setFaceUrl(QString faceUrl)
{
    assign(this, faceUrl_, std::move(faceUrl), &UserInfo::faceUrlChanged);
}
