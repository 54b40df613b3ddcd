#include "moderation_log_request.h"

#include <QJsonArray>
#include <QJsonObject>
#include <velmoclient/moderation_api.h>

ModerationLogRequest::ModerationLogRequest(QObject* parent)
    : HttpRequest(parent)
{
}

void ModerationLogRequest::request(const QString& token, const QString& groupId, const QString& before, int count)
{
    addQuery(QStringLiteral("token"), token);
    addQuery(QStringLiteral("groupId"), groupId);
    addQuery(QStringLiteral("count"), QString::number(count));
    // "0" asks for the newest page; the reused object replaces the last page's value.
    addQuery(QStringLiteral("before"), before.isEmpty() ? QStringLiteral("0") : before);
    get();
}

QString ModerationLogRequest::domain() const { return ApiManager::getInstance()->getApiDomain(ApiModerationLog); }
QString ModerationLogRequest::path() const { return ApiManager::getInstance()->getApiPath(ApiModerationLog); }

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
    emit page(entries, object.value(QStringLiteral("more")).toBool());
    emit finished(0, 0, QString());
}
