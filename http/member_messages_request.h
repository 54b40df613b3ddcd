#pragma once

#include "http/api_request.h"

#include <QVariantList>

// One page of a member's older messages in the group, newest first, as the
// platform reads them from the IM archive (taken-back ones left out).
class MemberMessagesRequest : public ApiRequest {
    Q_OBJECT
public:
    explicit MemberMessagesRequest(QObject* parent = nullptr);

    // before: the archive id (msgSeq) of the oldest message known, empty for the newest.
    void request(const QString& token, const QString& groupId, const QString& uid, const QString& before, int count);
    void parseResponse(const QJsonValue& data) override;

signals:
    // Messages as maps with msgSeq and text; more is false once the archive
    // holds nothing older.
    void page(QString uid, QVariantList messages, bool more);

private:
    QString uid_;
};
