#pragma once

#include "http/api_request.h"

// Asks how long a member stays muted.
class ShutTimeRequest : public ApiRequest {
    Q_OBJECT
public:
    explicit ShutTimeRequest(QObject* parent = nullptr);

    void request(const QString& token, const QString& groupId, const QString& uid);
    void parseResponse(const QJsonValue& data) override;

signals:
    // Mute end as the API gives it: 0 none, -1 without end, else seconds since the epoch.
    void shutTimeResult(int time);
};
