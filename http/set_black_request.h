#pragma once

#include "http_request.h"

// Mutes a member for `duration` seconds; "0" lifts the mute.
class SetBlackRequest : public HttpRequest {
    Q_OBJECT
public:
    explicit SetBlackRequest(QObject* parent = nullptr);

    void request(const QString& token, const QString& groupId, const QString& uid, const QString& duration, int isGlobe);

    QString domain() const override;
    QString path() const override;
    void parseResponse(const QJsonValue& data) override;
};
