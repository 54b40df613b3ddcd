/*
 * Posts a short token to the environment's user-signature endpoint and reduces the reply to one
 * finished signal. domain and path both come from ApiManager for ApiUserSig; start resets and
 * posts, and handleResponse2 reports either the user id with its signature or an error text, never
 * both.
 */
#include "im_signature_request.h"

#include <velmoclient/api_manager.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

ImSignatureRequest::ImSignatureRequest(QObject* parent)
    : VelmoHttpRequest(parent)
{
    setAuthInQueryItem(true);
}

QString ImSignatureRequest::domain() const
{
    return ApiManager::getInstance()->getApiDomain(ApiUserSig);
}

QString ImSignatureRequest::path() const
{
    return ApiManager::getInstance()->getApiPath(ApiUserSig);
}

void ImSignatureRequest::start(const QString& token)
{
    clear();
    addPostData(QStringLiteral("token"), token);
    post();
}

bool ImSignatureRequest::handleResponse2(QNetworkReply* reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        emit finished({}, {}, reply->errorString());
        return true;
    }
    const QJsonObject envelope = QJsonDocument::fromJson(reply->readAll()).object();
    // A reply without an "error" field reads as -1 and so counts as a refusal.
    const int error = envelope.value(QStringLiteral("error")).toInt(-1);
    const QJsonObject data = envelope.value(QStringLiteral("data")).toObject();
    const QString userId = data.value(QStringLiteral("userId")).toString();
    const QString signature = data.value(QStringLiteral("sig")).toString();
    // Even with error 0, a missing userId or sig is refused; the message carries the code and the
    // server's "msg".
    if (error != 0 || userId.isEmpty() || signature.isEmpty()) {
        emit finished({}, {}, QStringLiteral("refused (%1): %2").arg(error).arg(envelope.value(QStringLiteral("msg")).toString()));
        return true;
    }
    emit finished(userId, signature, QString());
    // Every branch returns true after emitting finished.
    return true;
}
