#pragma once

#include <QByteArray>
#include <QString>

#include "velmoclient/vmessage.h"

// Wire format of the parent channel. Both ends use these helpers.
//
// One frame:
//   offset 0  4 bytes  magic "VMSG"
//   offset 4  4 bytes  message type, unsigned, big endian
//   offset 8  4 bytes  payload length in bytes, unsigned, big endian
//   offset 12 n bytes  payload: one compact JSON object, UTF-8
//
// The payload is never empty (a message without data carries "{}") and at
// most kMaxPayload bytes. A reader treats anything else as a broken stream
// and drops the connection: after a bad header there is no way to find the
// start of the next frame again.
class VChannelFrame {
public:
    static constexpr int kHeaderSize = 12;
    static constexpr quint32 kMaxPayload = 1024 * 1024;
    static const QByteArray& magic();

    static QByteArray encode(const VMessage& message);
};

// Incremental reader: bytes go in as they arrive, whole messages come out.
// Copes with frames split across reads and with several frames in one read.
class VChannelFrameDecoder {
public:
    enum Result { NeedMore, Message, Bad };

    void append(const QByteArray& bytes);
    // Takes the next whole message from the buffer. On Bad, `error` says why
    // and the decoder stays broken until reset().
    Result next(VMessage* message, QString* error);
    // Bytes of an unfinished frame are waiting.
    bool hasPartial() const { return !buffer_.isEmpty(); }
    void reset();

private:
    Result fail(const QString& why, QString* error);

    QByteArray buffer_;
    bool broken_ = false;
};
