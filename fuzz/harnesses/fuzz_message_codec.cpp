// The IM library's cleaners of what peers send: a message payload as it
// arrives in <payload/>, the same text read as a group-tips object and as an
// outgoing element array. Whatever survives cleaning must encode and decode
// again to the same elements.
#include "fuzz_support.h"

#include <message_codec.h>
#include <strictjson/strict_json.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text = fuzz::bytes(data, size);

    QJsonArray elems, atUsers;
    QString cloudCustom, why;
    qint64 clientTime = 0;
    if (MessageCodec::decodePayload(text, elems, atUsers, cloudCustom, clientTime, &why)) {
        MessageCodec::readableText(elems);
        const QByteArray again = MessageCodec::encodePayload(elems, atUsers, cloudCustom, clientTime);
        QJsonArray elems2, atUsers2;
        QString cloud2;
        qint64 time2 = 0;
        if (!MessageCodec::decodePayload(again, elems2, atUsers2, cloud2, time2, &why) || elems2 != elems
            || atUsers2 != atUsers || cloud2 != cloudCustom || time2 != clientTime)
            std::abort(); // a cleaned payload must survive its own round trip
    }

    // Group tips are read like payloads: text that repeats a key is refused
    // unread (Qt's parser would leak on it).
    if (!StrictJson::isClean(text))
        return 0;
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (doc.isObject()) {
        QJsonObject tip;
        if (MessageCodec::cleanTips(doc.object(), QStringLiteral("group1"), tip))
            MessageCodec::readableText(QJsonArray{tip});
    }
    if (doc.isArray()) {
        QJsonArray out;
        MessageCodec::cleanElems(doc.array(), true, out, &why);
    }
    return 0;
}
