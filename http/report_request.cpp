/*
 * Posts the report form: token, group, message sequence and the reason number as decimal text.
 */
#include "http/report_request.h"

ReportRequest::ReportRequest(QObject* parent)
    : ApiRequest(ApiReport, Method::Post, parent)
{
}

void ReportRequest::request(const QString& token, const QString& groupId, const QString& msgSeq, int reason)
{
    send({{"token", token}, {"groupId", groupId}, {"msgSeq", msgSeq}, {"reason", QString::number(reason)}});
}
