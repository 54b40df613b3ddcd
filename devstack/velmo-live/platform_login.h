#pragma once

#include <velmoclient/velmo_http_request.h>

#include <QString>
#include <QVariantMap>

// Logs a user in to the platform service (endpoint ApiLogin of the selected
// environment) the way the desktop client does before it starts the chat
// room. The reply's data map (token, uid, expire, nickname, avatar, roomId,
// hasPhone) is what the login message hands to the chat room.
class PlatformLogin : public VelmoHttpRequest {
    Q_OBJECT
public:
    using VelmoHttpRequest::VelmoHttpRequest;

    QString domain() const override;
    QString path() const override;
    bool handleResponse2(QNetworkReply* reply) override;

    void start(const QString& userName, const QString& password);

    // The password of `userName` in a seeded password file (INI, users/NAME),
    // empty when the file or the entry is missing.
    static QString passwordFromFile(const QString& path, const QString& userName);

signals:
    // error is empty on success; it never holds the password or the token.
    void finished(const QVariantMap& data, const QString& error);
};
