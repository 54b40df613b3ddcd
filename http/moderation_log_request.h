#pragma once

#include "http/api_request.h"

#include <QVariantList>

// One page of the group's moderation log, newest first.
class ModerationLogRequest : public ApiRequest {
    Q_OBJECT
public:
    explicit ModerationLogRequest(QObject* parent = nullptr);

    // before: the id of the last entry read, empty for the newest page.
    void request(const QString& token, const QString& groupId, const QString& before, int count);
    void parseResponse(const QJsonValue& data) override;

signals:
    // Entries as maps: id (text), action, actor, actorNickname, target,
    // targetNickname, detail (map), at (seconds since the epoch).
    void page(QVariantList entries, bool more);
};
