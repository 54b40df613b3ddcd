#pragma once

#include "im/message_elem.h"
#include "im/user_profile.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace im_sdk {

// One IM message as the rest of the program sees it.
struct Message {
    // Values of `status`, as the library reports them.
    enum Status { StatusSending = 1, StatusSent = 2, StatusFailed = 3, StatusRevoked = 6 };

    // Result code of an own send, set only by the send completion.
    int sendCode = 0;
    // A send the group's pace refused: seconds until the user may send
    // again, and the group's slow mode when that held it (0 otherwise).
    int retryAfterSeconds = 0;
    int slowModeSeconds = 0;
    QList<MessageElem> elems;
    int convType = 0;
    QString convId;
    QString sender;
    QString msgId;
    quint64 uniqueId = 0;
    bool isFromSelf = false;
    qint64 clientTime = 0;
    qint64 serverTime = 0;
    UserProfile senderProfile;
    QStringList atUsers;
    quint64 seq = 0;
    // The library's own form of the message, handed back to it as history
    // anchor and to take the message back: every key of the library's object
    // except the content (elements, sender profile, custom string, mentions),
    // which the fields here already hold.
    QVariantMap raw;
    int status = 0;
    QVariantMap cloudCustom;
};

// Fills `out` (overwritten whole) from one message object of the SDK.
void convertMessage(const QJsonObject& obj, Message& out);

// The compact message JSON for a send: elements, mentions and custom data only.
QByteArray messageToJson(const Message& msg);

// An empty message of the current user, to be filled with elements.
Message makeSelfMessage();

} // namespace im_sdk
