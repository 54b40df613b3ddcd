#pragma once

#include "http/api_request.h"

// Trades the short token for the IM user id and user signature.
class UserSigRequest : public ApiRequest {
    Q_OBJECT
public:
    explicit UserSigRequest(QObject* parent = nullptr);

    void request(const QString& token);
    void parseResponse(const QJsonValue& data) override;

    QString userId;
    QString sig;
};
