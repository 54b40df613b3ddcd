#pragma once

#include <QByteArray>

class QJsonObject;
class QNetworkReply;

// The envelope check shared by the preview-card requests, which report
// nothing when it fails.
class CardReply {
public:
    // True when the reply is an envelope with "error" 0 and an object "data".
    static bool dataObject(QNetworkReply* reply, QJsonObject& data);
    // The same check on the reply text.
    static bool dataObject(const QByteArray& body, QJsonObject& data);
};
