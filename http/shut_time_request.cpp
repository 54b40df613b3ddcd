#include "http/shut_time_request.h"

ShutTimeRequest::ShutTimeRequest(QObject* parent)
    : ApiRequest(ApiShutTime, Method::Post, parent)
{
}

void ShutTimeRequest::request(const QString& token, const QString& groupId, const QString& uid)
{
    send({{"token", token}, {"groupId", groupId}, {"uid", uid}});
}

// A mute end that is not a number reads as "not muted".
void ShutTimeRequest::parseResponse(const QJsonValue& data)
{
    emit shutTimeResult(data.toInt(0));
}
