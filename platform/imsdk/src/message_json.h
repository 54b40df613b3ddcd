#pragma once

#include "group_roster.h"
#include "profile_cache.h"
#include "room_archive.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

// The JSON shapes the library hands to its caller: messages, profiles,
// members, take-backs and group info. Every key is written here and nowhere
// else.
namespace MessageJson {

QJsonObject profile(const QString& id, const ProfileCache::Profile& p);
QJsonObject memberPage(int next, const QJsonArray& members);

// A group's public facts as its service states them; keys present only
// when the service named them.
struct GroupFacts
{
    QString name;
    QMap<QString, QString> named; // "introduction", "notification", "face_url"
    int occupants = 0;
};
QJsonObject groupInfo(const QString& groupId, const GroupFacts& facts);
// Info with the counts, owner and group-wide mute of the member list.
QJsonObject withRoster(QJsonObject info, const GroupRoster& roster);
QJsonObject groupInfoResult(int code, const QString& desc);
QJsonObject withGroupInfo(QJsonObject result, const QJsonObject& info);
QJsonObject groupInfoOf(const QJsonObject& result);

QJsonObject message(const QString& groupId, const ArchivedMessage& m, int status, const QString& self,
                    const ProfileCache& profiles);
QJsonObject member(const QString& groupId, const GroupRoster::Member& m, const ProfileCache& profiles);
QJsonObject revokeLocator(const QString& groupId, const ArchivedMessage& m, const QString& self);

} // namespace MessageJson
