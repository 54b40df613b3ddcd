#include "slow_mode_request.h"

#include <velmoclient/api_manager.h>

SlowModeRequest::SlowModeRequest(QObject* parent)
    : HttpRequest(parent)
{
}

// The object is reused for every change; each field replaces its earlier value.
void SlowModeRequest::request(const QString& token, const QString& groupId, int seconds)
{
    addPostData(QStringLiteral("token"), token);
    addPostData(QStringLiteral("groupId"), groupId);
    addPostData(QStringLiteral("seconds"), QString::number(seconds));
    post();
}

QString SlowModeRequest::domain() const { return ApiManager::getInstance()->getApiDomain(ApiSlowMode); }
QString SlowModeRequest::path() const { return ApiManager::getInstance()->getApiPath(ApiSlowMode); }

void SlowModeRequest::parseResponse(const QJsonValue& data)
{
    Q_UNUSED(data);
    emit finished(0, 0, QString());
}
