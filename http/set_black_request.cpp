#include "set_black_request.h"

#include <velmoclient/api_manager.h>

SetBlackRequest::SetBlackRequest(QObject* parent)
    : HttpRequest(parent)
{
}

// The object is reused for every action; each field replaces its earlier value.
void SetBlackRequest::request(const QString& token, const QString& groupId, const QString& uid, const QString& duration, int isGlobe)
{
    addPostData(QStringLiteral("token"), token);
    addPostData(QStringLiteral("groupId"), groupId);
    addPostData(QStringLiteral("uid"), uid);
    addPostData(QStringLiteral("duration"), duration);
    addPostData(QStringLiteral("isGlobe"), QString::number(isGlobe));
    post();
}

QString SetBlackRequest::domain() const { return ApiManager::getInstance()->getApiDomain(ApiSetBlack); }
QString SetBlackRequest::path() const { return ApiManager::getInstance()->getApiPath(ApiSetBlack); }

void SetBlackRequest::parseResponse(const QJsonValue&)
{
    emit finished(0, 0, QString());
}
