#include "clean_up_request.h"

#include <QJsonObject>
#include <velmoclient/moderation_api.h>

CleanUpRequest::CleanUpRequest(QObject* parent)
    : HttpRequest(parent)
{
}

// The object is reused for every clean-up; each field replaces its earlier value.
void CleanUpRequest::request(const QString& token, const QString& groupId, const QString& uid, int withinSeconds)
{
    addPostData(QStringLiteral("token"), token);
    addPostData(QStringLiteral("groupId"), groupId);
    addPostData(QStringLiteral("uid"), uid);
    addPostData(QStringLiteral("within"), QString::number(withinSeconds));
    post();
}

QString CleanUpRequest::domain() const { return ApiManager::getInstance()->getApiDomain(ApiCleanUp); }
QString CleanUpRequest::path() const { return ApiManager::getInstance()->getApiPath(ApiCleanUp); }

void CleanUpRequest::parseResponse(const QJsonValue& data)
{
    emit cleanedUp(data.toObject().value(QStringLiteral("count")).toInt(0));
    emit finished(0, 0, QString());
}
