#include "card_reply.h"

#include "http_request.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

bool CardReply::dataObject(QNetworkReply* reply, QJsonObject& data)
{
    const QJsonDocument doc = QJsonDocument::fromJson(HttpRequest::replyText(reply));
    if (!doc.isObject())
        return false;
    const QJsonObject envelope = doc.object();
    const QJsonValue value = envelope.value(QStringLiteral("data"));
    if (envelope.value(QStringLiteral("error")).toInt(-101) != 0 || !value.isObject())
        return false;
    data = value.toObject();
    return true;
}
