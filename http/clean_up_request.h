#pragma once

#include "http/api_request.h"

// Takes back all of a member's messages of a recent time window for
// everyone, in one request; the platform answers how many it took back.
class CleanUpRequest : public ApiRequest {
    Q_OBJECT
public:
    explicit CleanUpRequest(QObject* parent = nullptr);

    // withinSeconds: 600, 3600 or 86400.
    void request(const QString& token, const QString& groupId, const QString& uid, int withinSeconds);
    void parseResponse(const QJsonValue& data) override;

signals:
    // Before finished(0, 0, ""): the number of messages taken back.
    void cleanedUp(int count);
};
