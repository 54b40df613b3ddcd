#include "message.h"

#include "im_sdk.h"
#include "json_reader.h"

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
    msg.raw = obj.toVariantMap();
    msg.convType = readInt(obj, "message_conv_type");
    msg.convId = readString(obj, "message_conv_id");
    msg.sender = readString(obj, "message_sender");
    msg.msgId = readString(obj, "message_msg_id");
    msg.clientTime = readInt64(obj, "message_client_time");
    msg.serverTime = readInt64(obj, "message_server_time");
    msg.isFromSelf = readBool(obj, "message_is_from_self");
    msg.seq = readUInt64(obj, "message_seq");
    msg.uniqueId = readUInt64(obj, "message_unique_id");
    msg.status = readInt(obj, "message_status");
    msg.atUsers = readStringList(obj, "message_group_at_user_array");
    msg.cloudCustom = readCloudCustom(obj);
    parseUserProfile(readObject(obj, "message_sender_profile"), msg.senderProfile);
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
