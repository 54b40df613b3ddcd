#pragma once

#include "http/api_request.h"

// Reports a group message to the platform's moderators.
class ReportRequest : public ApiRequest {
    Q_OBJECT
public:
    explicit ReportRequest(QObject* parent = nullptr);

    void request(const QString& token, const QString& groupId, const QString& msgSeq, int reason);
};
