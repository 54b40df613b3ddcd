#pragma once

#include "http/api_request.h"

// Mutes a member for `duration` seconds; "0" lifts the mute.
class SetBlackRequest : public ApiRequest {
    Q_OBJECT
public:
    explicit SetBlackRequest(QObject* parent = nullptr);

    void request(const QString& token, const QString& groupId, const QString& uid, const QString& duration,
                 int isGlobe);
};
