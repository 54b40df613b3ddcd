#pragma once

#include "http_request.h"

// Reports a group message to the platform's moderators.
class ReportRequest : public HttpRequest {
    Q_OBJECT
public:
    explicit ReportRequest(QObject* parent = nullptr);

    void request(const QString& token, const QString& groupId, const QString& msgSeq, int reason);

    QString domain() const override;
    QString path() const override;
    void parseResponse(const QJsonValue& data) override;
};
