/*
 * Posts one batch of analytics events as form fields, with the short token, to the report intake.
 * The intake's host and path come from the selected API environment. Each reply ends in one done
 * signal carrying whether the batch was accepted.
 */
#include "velmoclient/report_intake_request.h"

#include "velmoclient/api_manager.h"
#include "velmoclient/redact_secrets.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <strictjson/strict_json.h>
#include <vllog2/vllog2.h>

ReportIntakeRequest::ReportIntakeRequest(QObject* parent)
    : VelmoHttpRequest(parent)
{
}

void ReportIntakeRequest::send(const QString& token, const QByteArray& eventsJson)
{
    addPostData(QStringLiteral("token"), token);
    addPostData(QStringLiteral("events"), QString::fromUtf8(eventsJson));
    post();
}

QString ReportIntakeRequest::domain() const { return ApiManager::getInstance()->getApiDomain(ApiReportIntake); }
QString ReportIntakeRequest::path() const { return ApiManager::getInstance()->getApiPath(ApiReportIntake); }

void ReportIntakeRequest::handleResponse(QByteArray& body, QNetworkReply* reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        VLOG_WARNING("report") << "intake unreachable: " << reply->errorString();
        emit done(false);
        return;
    }
    QJsonObject envelope;
    // Accepted only when the body is a strict JSON object whose "error" is 0; a missing or
    // non-numeric field reads as -101 and counts as refused.
    const bool accepted = StrictJson::parseObject(body, envelope) && envelope.value(QStringLiteral("error")).toInt(-101) == 0;
    if (!accepted)
        VLOG_WARNING("report") << "intake refused: " << redactSecrets(QString::fromUtf8(body));
    emit done(accepted);
}
