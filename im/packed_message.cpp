#include "im/packed_message.h"

#include "im/json_writer.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace im_sdk {

qint64 sendTimeOf(const Message& msg)
{
    return msg.cloudCustom.value(QStringLiteral("time")).toLongLong();
}

PackedMessage::PackedMessage(Message message)
    : header_(std::move(message))
{
    header_.elems.clear();
    if (!header_.raw.isEmpty())
        raw_ = writeCompactJson(header_.raw);
    header_.raw.clear();
}

Message PackedMessage::unpack() const
{
    Message whole = header_;
    // The text was written from a map of JSON values, so it reads back as the
    // same map (integers stay exact: the writer keeps them whole).
    if (!raw_.isEmpty())
        whole.raw = QJsonDocument::fromJson(raw_).object().toVariantMap();
    return whole;
}

} // namespace im_sdk
