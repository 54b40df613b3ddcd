/*
 * Encodes a message as a frame: the four bytes "VMSG", then the type and the payload length as
 * big-endian 32-bit numbers, then compact JSON. The decoder buffers appended bytes and next()
 * returns one complete message at a time. After a bad frame it stays broken, ignoring new bytes
 * and answering Bad until reset().
 */
#include "velmoclient/vchannel_frame.h"

#include <QJsonDocument>
#include <strictjson/strict_json.h>
#include <QtEndian>

namespace {

quint32 readBigEndian32(const char* bytes)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(bytes));
}

void appendBigEndian32(QByteArray* out, quint32 value)
{
    uchar bytes[4];
    qToBigEndian(value, bytes);
    out->append(reinterpret_cast<const char*>(bytes), 4);
}

} // namespace

const QByteArray& VChannelFrame::magic()
{
    static const QByteArray value("VMSG");
    return value;
}

QByteArray VChannelFrame::encode(const VMessage& message)
{
    const QByteArray payload = QJsonDocument(message.payload()).toJson(QJsonDocument::Compact);
    QByteArray frame;
    frame.reserve(kHeaderSize + payload.size());
    frame.append(magic());
    appendBigEndian32(&frame, message.type());
    // The length counts payload bytes only, not the header.
    appendBigEndian32(&frame, quint32(payload.size()));
    frame.append(payload);
    return frame;
}

void VChannelFrameDecoder::append(const QByteArray& bytes)
{
    if (!broken_)
        buffer_.append(bytes);
}

void VChannelFrameDecoder::reset()
{
    buffer_.clear();
    broken_ = false;
}

VChannelFrameDecoder::Result VChannelFrameDecoder::fail(const QString& why, QString* error)
{
    // Clearing the buffer and latching broken_ keeps later calls from resynchronising on leftover
    // bytes in the middle of a stream.
    broken_ = true;
    buffer_.clear();
    if (error)
        *error = why;
    return Bad;
}

VChannelFrameDecoder::Result VChannelFrameDecoder::next(VMessage* message, QString* error)
{
    if (broken_)
        return Bad;
    // Check the magic on as few bytes as have arrived, so garbage is refused
    // at once instead of waiting for a header that never completes.
    const QByteArray& magic = VChannelFrame::magic();
    const int known = qMin(buffer_.size(), magic.size());
    // For example, two bytes "VX" fail at once against "VM", while "VM" alone passes and waits for
    // more.
    if (buffer_.left(known) != magic.left(known))
        return fail(QStringLiteral("wrong magic"), error);
    if (buffer_.size() < VChannelFrame::kHeaderSize)
        return NeedMore;

    const quint32 type = readBigEndian32(buffer_.constData() + 4);
    const quint32 length = readBigEndian32(buffer_.constData() + 8);
    // Zero length is refused as well, since a JSON object encodes to at least "{}".
    if (length == 0 || length > VChannelFrame::kMaxPayload)
        return fail(QStringLiteral("payload length %1 out of range").arg(length), error);
    if (quint32(buffer_.size()) < VChannelFrame::kHeaderSize + length)
        return NeedMore;

    QJsonDocument document;
    QString notClean;
    if (!StrictJson::parse(buffer_.mid(VChannelFrame::kHeaderSize, int(length)), document, &notClean))
        return fail(QStringLiteral("payload is not JSON: %1").arg(notClean), error);
    if (!document.isObject())
        return fail(QStringLiteral("payload is not a JSON object"), error);

    // Only a complete, valid frame is consumed, and bytes of the following frame stay for the next
    // call.
    buffer_.remove(0, VChannelFrame::kHeaderSize + int(length));
    *message = VMessage(type, document.object());
    return Message;
}
