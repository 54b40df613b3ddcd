#pragma once

#include "models/link_kind.h"
#include "im/packed_message.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// One shown message of the chat view, as the message model stores it.
// The chat room fills it from an IM message; the model sets the time label,
// the revoke mark and what a confirmed send brings.
struct ChatMessage {
    // Display parts, each a map shaped as MessagePart describes (text,
    // pictures numbered from 0); link cards are appended here when their
    // preview arrives.
    QVariantList content;
    QString nickName;
    QString uid;
    QString avatar;
    // Label shown above the message; empty for none.
    QString time;
    // Server time, seconds since the epoch.
    int timeStamp = 0;
    // Sender's role: 3 owner, 2 administrator, below 2 neither.
    int adminIdentity = 0;
    QString roomId;
    bool isSelf = false;
    // 0 not revoked, 1 revoked by the current user, 2 by someone else.
    int revokeType = 0;
    QString msgId;
    quint64 msgUniqueId = 0;
    quint64 msgSeq = 0;
    // IM message status; 3 means sending failed.
    int msgStatus = 0;
    // The message as the IM library names it, handed back to it as history
    // anchor and to take the message back.
    im_sdk::PackedMessage imForm;
    // "replyMsgId" names the quoted message of a reply.
    QVariantMap customData;
    // A LinkKind: what the message's single platform link leads to.
    int linkType = static_cast<int>(LinkKind::None);
    QString link;
    QStringList atUser;
    int imgCount = 0;
    QString firstLineMsg;
    int sendCode = 0;

    // The unique id as the text QML and request headers carry.
    QString uniqueIdText() const;
    // The unique id of the quoted message as text; empty when not a reply.
    QString replyMsgId() const;
    // The "time" value an own message was sent with (its key to match the
    // service's confirmation); 0 when absent.
    qint64 sendTime() const { return imForm.sendTime(); }
};
