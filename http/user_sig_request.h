#pragma once

#include "http/api_request.h"

// Trades the short token for the IM user id and user signature.
class UserSigRequest : public ApiRequest {
    Q_OBJECT
public:
    explicit UserSigRequest(QObject* parent = nullptr);

    void request(const QString& token);
    void parseResponse(const QJsonValue& data) override;
    bool handleResponse2(QNetworkReply* reply) override;

    QString userId;
    QString sig;
    // After a failure: the seconds the service asked us to wait ("busy"),
    // or -1 when it did not.
    int busyRetryAfterSeconds = -1;
};
