#pragma once

#include "http/api_request.h"

// Takes back a member's message for everyone.
class RecallRequest : public ApiRequest {
    Q_OBJECT
public:
    explicit RecallRequest(QObject* parent = nullptr);

    void request(const QString& token, const QString& groupId, const QString& uid, const QString& msgSeq);
};
