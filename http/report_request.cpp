#include "report_request.h"

#include <velmoclient/api_manager.h>

ReportRequest::ReportRequest(QObject* parent)
    : HttpRequest(parent)
{
}

// The object is reused for every action; each field replaces its earlier value.
void ReportRequest::request(const QString& token, const QString& groupId, const QString& msgSeq, int reason)
{
    addPostData(QStringLiteral("token"), token);
    addPostData(QStringLiteral("groupId"), groupId);
    addPostData(QStringLiteral("msgSeq"), msgSeq);
    addPostData(QStringLiteral("reason"), QString::number(reason));
    post();
}

QString ReportRequest::domain() const { return ApiManager::getInstance()->getApiDomain(ApiReport); }
QString ReportRequest::path() const { return ApiManager::getInstance()->getApiPath(ApiReport); }

void ReportRequest::parseResponse(const QJsonValue&)
{
    emit finished(0, 0, QString());
}
