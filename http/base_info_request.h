#pragma once

#include "http_request.h"

#include <QVariantList>
#include <QVariantMap>

// Fetches a group's base information and pinned notices for the title bar.
// Failures stay silent: the next periodic refresh tries again.
class BaseInfoRequest : public HttpRequest {
    Q_OBJECT
public:
    explicit BaseInfoRequest(QObject* parent = nullptr);

    // `type` comes back unchanged as the result's "pointType".
    void request(const QString& token, const QString& groupId, int type);

    QString domain() const override;
    QString path() const override;
    bool handleResponse2(QNetworkReply* reply) override;

    // The text is escaped; then http(s) addresses become coloured anchors
    // and line breaks become <br>. Nothing else in the result is markup.
    static QString linkify(const QString& text);

signals:
    void baseInfoResult(int status, QVariantMap map, QVariantList topList);
};
