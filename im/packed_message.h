#pragma once

#include "im/message.h"

#include <QByteArray>

namespace im_sdk {

// The "time" value of a message's cloud custom data: an own message's key to
// match the service's confirmation of it; 0 when absent.
qint64 sendTimeOf(const Message& msg);

// An IM message kept only to be handed back to the library (as a history
// anchor, to take it back): its header fields, without the content elements
// a shown row holds in its own parts, and its raw SDK form as compact JSON
// text, a third of the map's heap. unpack() gives the message back as the
// library wrote it, ids past 2^53 included.
class PackedMessage {
public:
    PackedMessage() = default;
    explicit PackedMessage(Message message);

    Message unpack() const;
    // The "time" value the message was sent with; 0 when absent.
    qint64 sendTime() const { return sendTimeOf(header_); }

private:
    // Elements and raw map empty.
    Message header_;
    QByteArray raw_;
};

} // namespace im_sdk
