#include "im/message.h"

#include "im/im_sdk.h"
#include "im/json_reader.h"
#include "im/shared_strings.h"

#include <QDateTime>
#include <QJsonArray>

namespace im_sdk {
namespace {

QVariantMap readCloudCustom(const QJsonObject& obj)
{
    const QString text = readString(obj, "message_cloud_custom_str");
    QJsonObject custom;
    if (!text.isEmpty())
        parseObject(text.toUtf8(), custom);
    return custom.toVariantMap();
}

// The raw form only travels back to the library to name the message (history
// anchor, revoke), and a shown message keeps it for its whole life; the
// content keys, already converted into the record's own fields, make up most
// of its size and are left out. Every other key is kept as the library wrote
// it, whatever the library uses to find a message.
bool isContentKey(const QString& key)
{
    return key == QLatin1String("message_elem_array") || key == QLatin1String("message_sender_profile")
        || key == QLatin1String("message_cloud_custom_str") || key == QLatin1String("message_group_at_user_array");
}

// Key names repeat in every message: all raw maps share one copy of each.
QString sharedKey(const QString& key)
{
    thread_local SharedStrings keys(256);
    return keys.shared(key);
}

// So do the conversation's id and, message after message, the same members'
// ids, names and pictures: the rows a window keeps share one copy of each.
QString sharedValue(const QString& text)
{
    thread_local SharedStrings values(4096);
    return values.shared(text);
}

void shareProfileTexts(UserProfile& profile)
{
    profile.identifier = sharedValue(profile.identifier);
    profile.nickName = sharedValue(profile.nickName);
    profile.faceUrl = sharedValue(profile.faceUrl);
}

QVariantMap rawForm(const QJsonObject& obj)
{
    QVariantMap raw;
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (!isContentKey(it.key()))
            raw.insert(sharedKey(it.key()), it.value().toVariant());
    }
    return raw;
}

QList<MessageElem> readElems(const QJsonObject& obj)
{
    const QJsonArray array = readArray(obj, "message_elem_array");
    QList<MessageElem> elems;
    elems.reserve(array.size());
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            continue;
        MessageElem elem;
        if (parseMessageElem(value.toObject(), elem))
            elems.append(elem);
    }
    return elems;
}

} // namespace

void convertMessage(const QJsonObject& obj, Message& out)
{
    Message msg;
    msg.raw = rawForm(obj);
    msg.convType = readInt(obj, "message_conv_type");
    msg.convId = sharedValue(readString(obj, "message_conv_id"));
    msg.sender = sharedValue(readString(obj, "message_sender"));
    msg.msgId = readString(obj, "message_msg_id");
    msg.clientTime = readInt64(obj, "message_client_time");
    msg.serverTime = readInt64(obj, "message_server_time");
    msg.isFromSelf = readBool(obj, "message_is_from_self");
    msg.seq = readUInt64(obj, "message_seq");
    msg.uniqueId = readUInt64(obj, "message_unique_id");
    msg.status = readInt(obj, "message_status");
    msg.retryAfterSeconds = readInt(obj, "message_retry_after");
    msg.slowModeSeconds = readInt(obj, "message_slow_mode_seconds");
    msg.atUsers = readStringList(obj, "message_group_at_user_array");
    msg.cloudCustom = readCloudCustom(obj);
    parseUserProfile(readObject(obj, "message_sender_profile"), msg.senderProfile);
    shareProfileTexts(msg.senderProfile);
    msg.elems = readElems(obj);
    out = std::move(msg);
}

QByteArray messageToJson(const Message& msg)
{
    QJsonArray elems;
    for (const MessageElem& elem : msg.elems) {
        const QJsonObject obj = messageElemToJson(elem);
        if (!obj.isEmpty())
            elems.append(obj);
    }
    QJsonObject obj{{"message_elem_array", elems}};
    if (!msg.atUsers.isEmpty())
        obj.insert("message_group_at_user_array", QJsonArray::fromStringList(msg.atUsers));
    if (!msg.cloudCustom.isEmpty())
        obj.insert("message_cloud_custom_str", QString::fromUtf8(toJson(msg.cloudCustom)));
    return toJson(obj);
}

Message makeSelfMessage()
{
    Message msg;
    msg.isFromSelf = true;
    msg.senderProfile = selfProfile();
    msg.sender = selfUserId();
    msg.clientTime = QDateTime::currentSecsSinceEpoch();
    msg.serverTime = msg.clientTime;
    return msg;
}

} // namespace im_sdk
