#include "chat_message.h"

#include "json_writer.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString kReplyMsgId = QStringLiteral("replyMsgId");
const QString kTime = QStringLiteral("time");
} // namespace

QString ChatMessage::uniqueIdText() const
{
    return QString::number(msgUniqueId);
}

QString ChatMessage::replyMsgId() const
{
    return customData.value(kReplyMsgId).toString();
}

qint64 ChatMessage::sendTime() const
{
    return sendTimeOf(imMessage);
}

void ChatMessage::packRaw()
{
    if (imMessage.raw.isEmpty())
        return;
    packedRaw = im_sdk::writeCompactJson(imMessage.raw);
    imMessage.raw.clear();
}

im_sdk::Message ChatMessage::sdkMessage() const
{
    im_sdk::Message whole = imMessage;
    // The text was written from a map of JSON values, so it reads back as the
    // same map (integers stay exact: the writer keeps them whole).
    if (whole.raw.isEmpty() && !packedRaw.isEmpty())
        whole.raw = QJsonDocument::fromJson(packedRaw).object().toVariantMap();
    return whole;
}

qint64 ChatMessage::sendTimeOf(const im_sdk::Message& msg)
{
    return msg.cloudCustom.value(kTime).toLongLong();
}
