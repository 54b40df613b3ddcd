/*
 * Tracks two things for a room. The first is the pasted picture paths of each send, keyed by its
 * send time until removePastedPicturesOf deletes the files. The second is the one refused copy,
 * matched by JSON against the next send.
 */
#include "chatroom/send_bookkeeping.h"

#include "models/chat_message.h"
#include "im/packed_message.h"
#include "models/message_model.h"
#include "chatroom/pasted_pictures.h"

#include <utility>

void SendBookkeeping::keepPastedPicturesUntilSent(const im_sdk::Message& message)
{
    QStringList pasted;
    for (const im_sdk::MessageElem& elem : message.elems) {
        const QString& path = elem.imageUrls[im_sdk::MessageElem::LocalPath];
        if (elem.type == im_sdk::MessageElem::Image && PastedPictures::holds(path))
            pasted << path;
    }
    // Appended, so sends sharing a send time share one entry and are removed together.
    if (!pasted.isEmpty())
        pastedPicturesInFlight_[im_sdk::sendTimeOf(message)] += pasted;
}

void SendBookkeeping::removePastedPicturesOf(const im_sdk::Message& msg)
{
    // take drops the entry; an unknown send time yields an empty list.
    PastedPictures::remove(pastedPicturesInFlight_.take(im_sdk::sendTimeOf(msg)));
}

// A send refused at once leaves the text in the editor: its copy shows as
// failed until the user sends the same again, which replaces it.
void SendBookkeeping::keepRefusedCopy(const im_sdk::Message& message, int code)
{
    const qint64 sendTime = im_sdk::sendTimeOf(message);
    messages_->markSendFailed(sendTime, code);
    refusedCopy_ = {sendTime, im_sdk::messageToJson(message)};
}

void SendBookkeeping::dropRefusedCopyOf(const im_sdk::Message& message)
{
    // Cleared whatever the outcome, so only the very next send can replace the refused copy.
    const RefusedCopy refused = std::exchange(refusedCopy_, {});
    if (refused.sendTime == 0)
        return;
    im_sdk::Message same = message;
    same.cloudCustom.insert(QStringLiteral("time"), refused.sendTime);
    if (im_sdk::messageToJson(same) == refused.json)
        messages_->removeLocalCopy(refused.sendTime);
}
