#pragma once

#include "http/api_request.h"

#include <QVariantMap>

// Preview card of a platform video linked in a message; silent on failure.
class VODRoomRequest : public ApiRequest {
    Q_OBJECT
public:
    explicit VODRoomRequest(QObject* parent = nullptr);

    void setParams(const QString& vid, const QString& msgId);

    bool handleResponse2(QNetworkReply* reply) override;
    // The card of a reply text; empty when the reply gives none.
    static QVariantMap parseCard(const QByteArray& body);

signals:
    // The reply gave no card (refused, not understood, or no answer at all),
    // for the message that asked; `unreachable` when the service was not
    // reached at all (HttpRequest::serviceUnreachable), so that asking
    // again later may bring it.
    void noCard(QString msgId, bool unreachable);
    void fetchVODRoomInfo(QVariantMap data);
};
