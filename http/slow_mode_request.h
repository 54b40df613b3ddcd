#pragma once

#include "http/api_request.h"

// Sets the group's slow mode: the seconds between two messages of one
// member (0 off; the platform offers 3, 10, 30 and 60). Owner and
// administrators only; the IM server holds the members from then on.
class SlowModeRequest : public ApiRequest {
    Q_OBJECT
public:
    explicit SlowModeRequest(QObject* parent = nullptr);

    void request(const QString& token, const QString& groupId, int seconds);
};
