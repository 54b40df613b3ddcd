/*
 * Checks a platform reply's JSON envelope and hands out its object "data". The QNetworkReply
 * overload reads the reply text through HttpRequest and then runs the same check as the byte
 * overload.
 */
#include "http/card_reply.h"

#include "http/http_request.h"

#include <strictjson/strict_json.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

bool CardReply::dataObject(QNetworkReply* reply, QJsonObject& data)
{
    return dataObject(HttpRequest::replyText(reply), data);
}

bool CardReply::dataObject(const QByteArray& body, QJsonObject& data)
{
    QJsonObject envelope;
    if (!StrictJson::parseObject(body, envelope))
        return false;
    const QJsonValue value = envelope.value(QStringLiteral("data"));
    // A missing or non-numeric "error" reads as -101, so it fails like any nonzero error.
    if (envelope.value(QStringLiteral("error")).toInt(-101) != 0 || !value.isObject())
        return false;
    data = value.toObject();
    return true;
}
