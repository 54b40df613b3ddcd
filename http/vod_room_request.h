#pragma once

#include "http_request.h"

#include <QVariantMap>

// Preview card of a platform video linked in a message; silent on failure.
class VODRoomRequest : public HttpRequest {
    Q_OBJECT
public:
    explicit VODRoomRequest(QObject* parent = nullptr);

    void setParams(const QString& vid, const QString& msgId);

    QString domain() const override;
    QString path() const override;
    bool handleResponse2(QNetworkReply* reply) override;

signals:
    void fetchVODRoomInfo(QVariantMap data);
};
