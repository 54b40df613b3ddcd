/*
 * Posts the group's slow-mode interval with the token, the seconds sent as decimal text.
 */
#include "http/slow_mode_request.h"

SlowModeRequest::SlowModeRequest(QObject* parent)
    : ApiRequest(ApiSlowMode, Method::Post, parent)
{
}

void SlowModeRequest::request(const QString& token, const QString& groupId, int seconds)
{
    send({{"token", token}, {"groupId", groupId}, {"seconds", QString::number(seconds)}});
}
