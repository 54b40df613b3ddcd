#pragma once

#include "http/api_request.h"

// Makes a member an administrator (type 1) or removes that role (type 2).
class SetAdminRequest : public ApiRequest {
    Q_OBJECT
public:
    explicit SetAdminRequest(QObject* parent = nullptr);

    void request(const QString& token, const QString& groupId, const QString& uid, int type);
};
