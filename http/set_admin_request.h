#pragma once

#include "http_request.h"

// Makes a member an administrator (type 1) or removes that role (type 2).
class SetAdminRequest : public HttpRequest {
    Q_OBJECT
public:
    explicit SetAdminRequest(QObject* parent = nullptr);

    void request(const QString& token, const QString& groupId, const QString& uid, int type);

    QString domain() const override;
    QString path() const override;
    void parseResponse(const QJsonValue& data) override;
};
