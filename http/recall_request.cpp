#include "recall_request.h"

#include <velmoclient/api_manager.h>

RecallRequest::RecallRequest(QObject* parent)
    : HttpRequest(parent)
{
}

// The object is reused for every action; each field replaces its earlier value.
void RecallRequest::request(const QString& token, const QString& groupId, const QString& uid, const QString& msgSeq)
{
    addPostData(QStringLiteral("token"), token);
    addPostData(QStringLiteral("groupId"), groupId);
    addPostData(QStringLiteral("uid"), uid);
    addPostData(QStringLiteral("msgSeq"), msgSeq);
    post();
}

QString RecallRequest::domain() const { return ApiManager::getInstance()->getApiDomain(ApiRecall); }
QString RecallRequest::path() const { return ApiManager::getInstance()->getApiPath(ApiRecall); }

void RecallRequest::parseResponse(const QJsonValue&)
{
    emit finished(0, 0, QString());
}
