#pragma once

#include "http/api_request.h"

#include <QList>
#include <QMetaType>
#include <QString>

// One user on a group's black list, as the platform lists them.
struct BlackListEntry {
    QString nickName;
    QString uid;
    // An address the window may load, or empty.
    QString avatar;
    // When the entry ends, seconds since the epoch; 0 never.
    int expire = 0;
};
Q_DECLARE_METATYPE(BlackListEntry)

// Reads a group's black list.
class BlackListRequest : public ApiRequest {
    Q_OBJECT
public:
    explicit BlackListRequest(QObject* parent = nullptr);

    void request(const QString& token, const QString& groupId);
    void parseResponse(const QJsonValue& data) override;

signals:
    // Every successful reply. `isList` is false when its data was no list:
    // then `entries` is empty and the list shown stays as it is.
    void blackListResult(QList<BlackListEntry> entries, bool isList);
};
