#pragma once

#include "models/chat_message.h"

#include <QVariantMap>

#include <functional>

// Steps the image viewer from one picture to the next across messages:
// within a message by picture number, then to the first (or last) picture
// of the nearest message that shows pictures. A message taken back shows
// none.
//
// The answer is a map with the message's unique id as text ("msgId"), the
// picture's number ("imgIndex") and its large form ("img"); "msgId" is -1
// when there is no picture that way.
class PictureStepper {
public:
    // The messages to step through, oldest first, named by place.
    using MessageAt = std::function<const ChatMessage&(int place)>;

    PictureStepper(int places, MessageAt messageAt);

    // From picture `imgIndex` of the message at `place` (unique id `msgId`)
    // to the next (direction 1) or previous (-1) picture.
    QVariantMap step(int place, const QString& msgId, int imgIndex, int direction) const;
    static QVariantMap none();

private:
    QVariantMap next(int place, const QString& msgId, int imgIndex) const;
    QVariantMap previous(int place, const QString& msgId, int imgIndex) const;

    int places_;
    MessageAt messageAt_;
};
