#pragma once

#include <QJsonObject>
#include <QString>

namespace im_sdk {

// Identifies a message that the service reports as taken back.
struct MessageLocator {
    QString convId;
    int convType = 0;
    bool isRevoked = false;
    qint64 time = 0;
    quint64 seq = 0;
    bool isSelf = false;
    quint64 rand = 0;
    quint64 uniqueId = 0;
};

void parseMessageLocator(const QJsonObject& obj, MessageLocator& out);

} // namespace im_sdk
