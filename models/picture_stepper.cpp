/*
 * Finds the picture before or after a given one for the image viewer, reading messages only
 * through the messageAt_ callback over places 0 to places_-1. step picks next or previous. Each
 * first moves within the current message by picture number, then scans neighbouring places for the
 * nearest message that shows pictures. Answers start from none() and gain msgId, imgIndex and img
 * as a picture is found.
 */
#include "models/picture_stepper.h"

#include "models/message_part.h"

#include <algorithm>

namespace {

using MessagePart::isPicture;
using MessagePart::previewOf;
namespace Key = MessagePart::Key;

// A message with revokeType other than 0 is skipped even if it still counts pictures.
bool hasShownImages(const ChatMessage& message)
{
    return message.imgCount > 0 && message.revokeType == 0;
}

} // namespace

PictureStepper::PictureStepper(int places, MessageAt messageAt)
    : places_(places)
    , messageAt_(std::move(messageAt))
{
}

// msgId is the integer -1 here but the message id as text in a found answer.
QVariantMap PictureStepper::none()
{
    return {{Key::msgId, -1}};
}

QVariantMap PictureStepper::step(int place, const QString& msgId, int imgIndex, int direction) const
{
    if (direction == 1)
        return next(place, msgId, imgIndex);
    if (direction == -1)
        return previous(place, msgId, imgIndex);
    // Any direction other than 1 or -1 gives none().
    return none();
}

QVariantMap PictureStepper::next(int place, const QString& msgId, int imgIndex) const
{
    QVariantMap info = none();
    const ChatMessage& current = messageAt_(place);
    // With imgCount 3, imgIndex 1 steps to picture 2 here, while imgIndex 2 falls through to later
    // messages. msgId and imgIndex are set even when no part numbered 2 is found, leaving img out.
    if (imgIndex + 1 < current.imgCount) {
        info[Key::msgId] = msgId;
        info[Key::imgIndex] = imgIndex + 1;
        const auto part = std::find_if(current.content.cbegin(), current.content.cend(),
            [&](const QVariant& p) { return isPicture(p, imgIndex + 1); });
        if (part != current.content.cend())
            info[Key::img] = previewOf(*part);
        return info;
    }
    for (int p = place + 1; p < places_; ++p) {
        const ChatMessage& m = messageAt_(p);
        if (!hasShownImages(m))
            continue;
        const auto part = std::find_if(m.content.cbegin(), m.content.cend(),
            [](const QVariant& p) { return isPicture(p, 0); });
        // The scan stops at the first message that shows pictures; if it holds no part numbered 0,
        // the answer stays none().
        if (part != m.content.cend()) {
            info[Key::msgId] = m.uniqueIdText();
            info[Key::imgIndex] = 0;
            info[Key::img] = previewOf(*part);
        }
        return info;
    }
    return info;
}

QVariantMap PictureStepper::previous(int place, const QString& msgId, int imgIndex) const
{
    QVariantMap info = none();
    if (imgIndex >= 1) {
        const ChatMessage& current = messageAt_(place);
        info[Key::msgId] = msgId;
        info[Key::imgIndex] = imgIndex - 1;
        const auto part = std::find_if(current.content.cbegin(), current.content.cend(),
            [&](const QVariant& p) { return isPicture(p, imgIndex - 1); });
        if (part != current.content.cend())
            info[Key::img] = previewOf(*part);
        return info;
    }
    // Walks toward place 0, the oldest message, and stops at the first message showing pictures.
    for (int p = place - 1; p >= 0; --p) {
        const ChatMessage& m = messageAt_(p);
        if (!hasShownImages(m))
            continue;
        // With imgCount 3 the previous message's last picture is number 2; searching from the end
        // finds the last part carrying that number.
        const int last = m.imgCount - 1;
        const auto part = std::find_if(m.content.crbegin(), m.content.crend(),
            [&](const QVariant& p) { return isPicture(p, last); });
        if (part != m.content.crend()) {
            info[Key::msgId] = m.uniqueIdText();
            info[Key::imgIndex] = last;
            info[Key::img] = previewOf(*part);
        }
        return info;
    }
    return info;
}
