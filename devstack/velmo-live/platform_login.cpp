/*
 * Posts the user name and password as form data to the login endpoint and turns the reply into a
 * single finished() signal: the reply's data map on success, an error text otherwise.
 */
#include "platform_login.h"

#include <strictjson/strict_json.h>
#include <velmoclient/api_manager.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSettings>

QString PlatformLogin::domain() const
{
    return ApiManager::getInstance()->getApiDomain(ApiLogin);
}

QString PlatformLogin::path() const
{
    return ApiManager::getInstance()->getApiPath(ApiLogin);
}

void PlatformLogin::start(const QString& userName, const QString& password)
{
    clear();
    addPostData(QStringLiteral("username"), userName);
    addPostData(QStringLiteral("password"), password);
    post();
}

bool PlatformLogin::handleResponse2(QNetworkReply* reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        emit finished({}, reply->errorString());
        return true;
    }
    QJsonObject envelope;
    // A body that is not a strict JSON object, or an error field that is not a number, counts as
    // error -1.
    const int error = StrictJson::parseObject(reply->readAll(), envelope)
                          ? envelope.value(QStringLiteral("error")).toInt(-1)
                          : -1;
    const QJsonObject data = envelope.value(QStringLiteral("data")).toObject();
    // Error 0 alone is not enough: a reply without a non-empty token is refused too, and the error
    // text carries only the code and the server's msg.
    if (error != 0 || data.value(QStringLiteral("token")).toString().isEmpty()) {
        emit finished({}, QStringLiteral("refused (%1): %2").arg(error).arg(envelope.value(QStringLiteral("msg")).toString()));
        return true;
    }
    emit finished(data.toVariantMap(), QString());
    return true;
}

QString PlatformLogin::passwordFromFile(const QString& path, const QString& userName)
{
    const QSettings file(path, QSettings::IniFormat);
    // A missing file or key gives an empty string.
    return file.value(QStringLiteral("users/") + userName).toString();
}
