#pragma once

#include "http/api_request.h"

#include <QVariantMap>

// Preview card of a live room linked in a message. Silent on failure: the
// message simply shows no card.
class RoomInfoRequest : public ApiRequest {
    Q_OBJECT
public:
    explicit RoomInfoRequest(QObject* parent = nullptr);

    void setParams(const QString& roomId, const QString& msgId);

    // The endpoint's path with the room id after it.
    QString path() const override;
    bool handleResponse2(QNetworkReply* reply) override;
    // The card of a reply text; empty when the reply gives none.
    static QVariantMap parseCard(const QByteArray& body);

    QString roomId;

signals:
    // The reply gave no card (refused, not understood, or no answer at all),
    // for the message that asked; `unreachable` when the service was not
    // reached at all (HttpRequest::serviceUnreachable), so that asking
    // again later may bring it.
    void noCard(QString msgId, bool unreachable);
    void fetchRoomInfoData(QVariantMap data);
};
