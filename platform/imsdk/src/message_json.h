#pragma once

#include "group_roster.h"
#include "room_archive.h"

#include <QJsonObject>
#include <QString>

class ProfileCache;

// The JSON shapes the library hands to its caller for messages, members and
// take-backs. Every key is written here and nowhere else.
namespace MessageJson {

QJsonObject message(const QString& groupId, const ArchivedMessage& m, int status, const QString& self,
                    const ProfileCache& profiles);
QJsonObject member(const QString& groupId, const GroupRoster::Member& m, const ProfileCache& profiles);
QJsonObject revokeLocator(const QString& groupId, const ArchivedMessage& m, const QString& self);

} // namespace MessageJson
