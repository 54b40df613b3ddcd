#include "velmoclient/vmessage.h"

#include <QJsonValue>

#include <cmath>

VMessage::VMessage(quint32 type, const QJsonObject& payload)
    : type_(type)
    , payload_(payload)
{
}

VMessage LoginMessage::make(const QVariantMap& loginToken)
{
    return VMessage(Login, QJsonObject{{QStringLiteral("token"), QJsonObject::fromVariantMap(loginToken)}});
}

QVariantMap LoginMessage::loginToken() const
{
    return payload().value(QStringLiteral("token")).toObject().toVariantMap();
}

VMessage UserInfoMessage::make(const QString& roomId, bool hasPhone)
{
    return VMessage(UserInfo, QJsonObject{{QStringLiteral("roomId"), roomId},
                                          {QStringLiteral("hasPhone"), hasPhone}});
}

QString UserInfoMessage::roomId() const
{
    // Room ids are text, but a parent that sends a plain number means the same
    // room. Only a whole number within 64 bits is one: converting any other
    // double is undefined (1e300 read as a garbage room id).
    const QJsonValue value = payload().value(QStringLiteral("roomId"));
    if (value.isDouble()) {
        const double number = value.toDouble();
        const bool whole = std::trunc(number) == number && number >= -9223372036854775808.0
            && number < 9223372036854775808.0;
        return whole ? QString::number(qint64(number)) : QString();
    }
    return value.toString();
}

bool UserInfoMessage::hasPhone() const
{
    return payload().value(QStringLiteral("hasPhone")).toBool(false);
}

VMessage ChatRoomOpenMessage::make(const QString& groupId)
{
    return VMessage(ChatRoomOpen, QJsonObject{{QStringLiteral("groupId"), groupId}});
}

QString ChatRoomOpenMessage::groupId() const
{
    return payload().value(QStringLiteral("groupId")).toString();
}
