#pragma once

#include "velmoclient/velmo_http_request.h"

// Fetches the stream addresses of one video for the player.
class VODRoomURLRequest : public VelmoHttpRequest {
    Q_OBJECT
public:
    explicit VODRoomURLRequest(QObject* parent = nullptr);

    void setParams(const QString& vid, const QString& token);

    QString domain() const override;
    QString path() const override;
    void handleResponse(QByteArray& body, QNetworkReply* reply) override;

signals:
    // Emitted once per successful reply: normal, high and super quality.
    void streamFetched(QString stream, QString high, QString super);
};
