/*
 * Requests one page of the group's moderation log, passes its entries on through page(), then
 * reports success with finished(0).
 */
#include "http/moderation_log_request.h"

#include <QJsonArray>
#include <QJsonObject>
#include <velmoclient/moderation_api.h>

ModerationLogRequest::ModerationLogRequest(QObject* parent)
    : ApiRequest(ApiModerationLog, Method::Get, parent)
{
}

void ModerationLogRequest::request(const QString& token, const QString& groupId, const QString& before, int count)
{
    // "0" asks for the newest page.
    send({{"token", token}, {"groupId", groupId}, {"count", QString::number(count)},
          {"before", before.isEmpty() ? QStringLiteral("0") : before}});
}

void ModerationLogRequest::parseResponse(const QJsonValue& data)
{
    const QJsonObject object = data.toObject();
    QVariantList entries;
    for (const QJsonValue& item : object.value(QStringLiteral("items")).toArray()) {
        QVariantMap entry = item.toObject().toVariantMap();
        // Ids stay text: the page after this one starts below it.
        entry.insert(QStringLiteral("id"), QString::number(item.toObject().value(QStringLiteral("id")).toDouble(), 'f', 0));
        entries.append(entry);
    }
    // more reads as false when it is absent, so a malformed reply ends the paging.
    emit page(entries, object.value(QStringLiteral("more")).toBool());
    emit finished(0, 0, QString());
}
