#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The content of a message as it travels between clients: the element array,
// mentions, the cloud custom string and the sender's clock, as JSON text in
//   <payload xmlns="urn:velmo:im:0">{"message_elem_array":[...], ...}</payload>
// Everything read from the wire or from the caller is cleaned here: only
// known keys with the right value types survive, so a hostile peer cannot
// smuggle odd shapes into the program.
class MessageCodec
{
public:
    static const char* payloadNamespace() { return "urn:velmo:im:0"; }
    // Larger payloads are dropped unread.
    static constexpr int kMaxPayloadBytes = 64 * 1024;

    // Cleans an element array. Outgoing: an image must name a local file;
    // incoming: images carry URLs and group tips are refused (they are only
    // honoured from the service, see group_tips.h). False when an element is
    // malformed or the array ends up empty.
    static bool cleanElems(const QJsonArray& in, bool outgoing, QJsonArray& out, QString* why);

    // A group-tips element from the service's tip text.
    static bool cleanTips(const QJsonObject& in, const QString& groupId, QJsonObject& out);

    // The payload JSON for the wire.
    static QByteArray encodePayload(const QJsonArray& elems, const QJsonArray& atUsers, const QString& cloudCustom,
                                    qint64 clientTime);
    // Reads a payload; false when it is malformed.
    static bool decodePayload(const QByteArray& text, QJsonArray& elems, QJsonArray& atUsers, QString& cloudCustom,
                              qint64& clientTime, QString* why);

    // A short readable text of the elements ("[image]" without addresses),
    // never empty: what a body says when nothing else can be said.
    static QString readableText(const QJsonArray& elems);

private:
    static bool cleanElem(const QJsonObject& in, bool outgoing, QJsonObject& out, QString* why);
    static bool cleanStringList(const QJsonValue& in, QJsonArray& out);
};
