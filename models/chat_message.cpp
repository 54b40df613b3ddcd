#include "chat_message.h"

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

qint64 ChatMessage::sendTimeOf(const im_sdk::Message& msg)
{
    return msg.cloudCustom.value(kTime).toLongLong();
}
