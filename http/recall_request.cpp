/*
 * Sends a POST asking the API to recall one member message, named by group, uid and msgSeq.
 */
#include "http/recall_request.h"

RecallRequest::RecallRequest(QObject* parent)
    : ApiRequest(ApiRecall, Method::Post, parent)
{
}

void RecallRequest::request(const QString& token, const QString& groupId, const QString& uid, const QString& msgSeq)
{
    send({{"token", token}, {"groupId", groupId}, {"uid", uid}, {"msgSeq", msgSeq}});
}
