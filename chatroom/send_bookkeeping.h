#pragma once

#include "im/message.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

class MessageModel;

// What a room keeps of its own sends between the send and the service's
// answer: the local copy of the last send the IM library refused at once
// (shown failed until the same is sent again), and the pasted pictures of
// sends under way (the library reads them while uploading; they are removed
// once the send has completed).
class SendBookkeeping {
public:
    explicit SendBookkeeping(MessageModel* messages) : messages_(messages) {}

    // A new send: the refused copy of the same message, if any, goes.
    void dropRefusedCopyOf(const im_sdk::Message& message);
    // The library refused `message` at once with `code`.
    void keepRefusedCopy(const im_sdk::Message& message, int code);
    // The library took `message`: its pasted pictures stay until it completes.
    void keepPastedPicturesUntilSent(const im_sdk::Message& message);
    // The user's send `msg` completed (sent or failed): its pasted pictures go.
    void removePastedPicturesOf(const im_sdk::Message& msg);

private:
    MessageModel* messages_;
    struct RefusedCopy {
        qint64 sendTime = 0;
        QByteArray json;
    };
    RefusedCopy refusedCopy_;
    // Pasted pictures of the sends under way, by send time.
    QHash<qint64, QStringList> pastedPicturesInFlight_;
};
