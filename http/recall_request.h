#pragma once

#include "http_request.h"

// Takes back a member's message for everyone.
class RecallRequest : public HttpRequest {
    Q_OBJECT
public:
    explicit RecallRequest(QObject* parent = nullptr);

    void request(const QString& token, const QString& groupId, const QString& uid, const QString& msgSeq);

    QString domain() const override;
    QString path() const override;
    void parseResponse(const QJsonValue& data) override;
};
