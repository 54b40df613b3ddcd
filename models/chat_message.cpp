/*
 * Derives text forms of a chat message's unique id and of its quoted message's id.
 */
#include "models/chat_message.h"

namespace {
const QString kReplyMsgId = QStringLiteral("replyMsgId");
} // namespace

QString ChatMessage::uniqueIdText() const
{
    return QString::number(msgUniqueId);
}

QString ChatMessage::replyMsgId() const
{
    return customData.value(kReplyMsgId).toString();
}
