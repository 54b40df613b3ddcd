/*
 * Defines the message carried on the parent channel as a numeric type with a JSON object payload.
 * Each typed subclass wraps a copy of a plain VMessage to read the fields of one type, and its
 * static make builds a message of that type. The wrapping constructors copy the message as given
 * without checking its type.
 */
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

// A message of the parent channel: a type number and a JSON object payload.
class VMessage {
public:
    enum Type : quint32 {
        Login = 20,
        UserInfo = 22,
        AppQuit = 500,
        ChatRoomOpen = 6000,
    };

    VMessage() = default;
    VMessage(quint32 type, const QJsonObject& payload);

    quint32 type() const { return type_; }
    const QJsonObject& payload() const { return payload_; }

private:
    // Zero is the type of a default-built message, and none of the listed types uses it.
    quint32 type_ = 0;
    QJsonObject payload_;
};

// Type 20: {"token": {...login map...}}
class LoginMessage : public VMessage {
public:
    explicit LoginMessage(const VMessage& message) : VMessage(message) {}
    static VMessage make(const QVariantMap& loginToken);
    QVariantMap loginToken() const;
};

// Type 22: {"roomId": "...", "hasPhone": true}
class UserInfoMessage : public VMessage {
public:
    explicit UserInfoMessage(const VMessage& message) : VMessage(message) {}
    static VMessage make(const QString& roomId, bool hasPhone);
    QString roomId() const;
    bool hasPhone() const;
};

// Type 6000: {"groupId": "..."}
class ChatRoomOpenMessage : public VMessage {
public:
    explicit ChatRoomOpenMessage(const VMessage& message) : VMessage(message) {}
    static VMessage make(const QString& groupId);
    QString groupId() const;
};
