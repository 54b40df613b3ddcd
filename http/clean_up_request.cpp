/*
 * Posts a clean-up of one member's recent messages and reports how many the platform took back,
 * followed by the usual finished signal.
 */
#include "http/clean_up_request.h"

#include <QJsonObject>
#include <velmoclient/moderation_api.h>

CleanUpRequest::CleanUpRequest(QObject* parent)
    : ApiRequest(ApiCleanUp, Method::Post, parent)
{
}

void CleanUpRequest::request(const QString& token, const QString& groupId, const QString& uid, int withinSeconds)
{
    send({{"token", token}, {"groupId", groupId}, {"uid", uid}, {"within", QString::number(withinSeconds)}});
}

void CleanUpRequest::parseResponse(const QJsonValue& data)
{
    // Data that is not an object, or one without a count, reports 0.
    emit cleanedUp(data.toObject().value(QStringLiteral("count")).toInt(0));
    emit finished(0, 0, QString());
}
