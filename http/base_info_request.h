#pragma once

#include "http/api_request.h"

#include <QVariantList>
#include <QVariantMap>

// Fetches a group's base information and pinned notices for the title bar.
// Failures stay silent: the next periodic refresh tries again.
class BaseInfoRequest : public ApiRequest {
    Q_OBJECT
public:
    explicit BaseInfoRequest(QObject* parent = nullptr);

    // `type` comes back unchanged as the result's "pointType".
    void request(const QString& token, const QString& groupId, int type);

    bool handleResponse2(QNetworkReply* reply) override;

    // The text is escaped; then http(s) addresses become coloured anchors
    // and line breaks become <br>. Nothing else in the result is markup.
    static QString linkify(const QString& text);
    // Reads a reply text into the group's information and notices; false
    // when it is no successful envelope with an object "data".
    static bool parseReply(const QByteArray& body, int* status, QVariantMap* map, QVariantList* topList);

signals:
    void baseInfoResult(int status, QVariantMap map, QVariantList topList);
};
