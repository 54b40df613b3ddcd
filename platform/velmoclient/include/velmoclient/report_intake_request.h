#pragma once

#include "velmoclient/velmo_http_request.h"

// Posts one batch of analytics events (a JSON array) to the intake.
class ReportIntakeRequest : public VelmoHttpRequest {
    Q_OBJECT
public:
    explicit ReportIntakeRequest(QObject* parent = nullptr);

    void send(const QString& token, const QByteArray& eventsJson);

    QString domain() const override;
    QString path() const override;
    void handleResponse(QByteArray& body, QNetworkReply* reply) override;

signals:
    // accepted: the intake took the whole batch.
    void done(bool accepted);
};
