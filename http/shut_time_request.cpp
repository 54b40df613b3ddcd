#include "shut_time_request.h"

#include <velmoclient/api_manager.h>

ShutTimeRequest::ShutTimeRequest(QObject* parent)
    : HttpRequest(parent)
{
}

// The object is reused for every action; each field replaces its earlier value.
void ShutTimeRequest::request(const QString& token, const QString& groupId, const QString& uid)
{
    addPostData(QStringLiteral("token"), token);
    addPostData(QStringLiteral("groupId"), groupId);
    addPostData(QStringLiteral("uid"), uid);
    post();
}

QString ShutTimeRequest::domain() const { return ApiManager::getInstance()->getApiDomain(ApiShutTime); }
QString ShutTimeRequest::path() const { return ApiManager::getInstance()->getApiPath(ApiShutTime); }

// A mute end that is not a number reads as "not muted".
void ShutTimeRequest::parseResponse(const QJsonValue& data)
{
    emit shutTimeResult(data.toInt(0));
}
