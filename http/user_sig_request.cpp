/*
 * Posts the token with authentication carried in the query. On reply it stores the data object's
 * userId and sig, each empty when absent, then emits finished with zero codes and no text.
 */
#include "http/user_sig_request.h"

#include <QJsonObject>
#include <velmoclient/api_manager.h>

UserSigRequest::UserSigRequest(QObject* parent)
    : ApiRequest(ApiUserSig, Method::Post, parent)
{
    setAuthInQueryItem(true);
}

void UserSigRequest::request(const QString& token)
{
    clear();
    send({{"token", token}});
}

void UserSigRequest::parseResponse(const QJsonValue& data)
{
    const QJsonObject object = data.toObject();
    userId = object.value(QStringLiteral("userId")).toString();
    sig = object.value(QStringLiteral("sig")).toString();
    emit finished(0, 0, QString());
}
