#pragma once

#include "http_request.h"

class MemberModel;

// Fetches a group's black list into `model`, which the panel keeps reading.
class BlackListRequest : public HttpRequest {
    Q_OBJECT
public:
    explicit BlackListRequest(QObject* parent = nullptr);

    void request(const QString& token, const QString& groupId);

    QString domain() const override;
    QString path() const override;
    void parseResponse(const QJsonValue& data) override;

    MemberModel* model;

signals:
    void blackListResult(QObject* _Model);
};
