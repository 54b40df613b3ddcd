#include "set_admin_request.h"

#include <velmoclient/api_manager.h>

SetAdminRequest::SetAdminRequest(QObject* parent)
    : HttpRequest(parent)
{
}

// The object is reused for every action; each field replaces its earlier value.
void SetAdminRequest::request(const QString& token, const QString& groupId, const QString& uid, int type)
{
    addPostData(QStringLiteral("token"), token);
    addPostData(QStringLiteral("groupId"), groupId);
    addPostData(QStringLiteral("uid"), uid);
    addPostData(QStringLiteral("type"), QString::number(type));
    post();
}

QString SetAdminRequest::domain() const { return ApiManager::getInstance()->getApiDomain(ApiSetAdmin); }
QString SetAdminRequest::path() const { return ApiManager::getInstance()->getApiPath(ApiSetAdmin); }

void SetAdminRequest::parseResponse(const QJsonValue&)
{
    emit finished(0, 0, QString());
}
