#pragma once

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

// Takes the chat room's place for the viewers: answers image navigation from
// a queue the test fills and records every question.
class ChatRoomStandIn : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList imgPreInfoCalls READ imgPreInfoCalls NOTIFY callsChanged)

public:
    using QObject::QObject;

    Q_INVOKABLE QVariantMap imgPreInfo(QString msgId, int imgIndex, int type);
    Q_INVOKABLE void requestVideoUrl(QString vid);

    // Test side: the next answers of imgPreInfo, oldest first; an empty
    // queue answers "no picture".
    Q_INVOKABLE void queueImgPreInfo(const QVariantMap& answer);
    Q_INVOKABLE void reset();
    QVariantList imgPreInfoCalls() const { return calls_; }

signals:
    void revokeMsgReceived(QString _msgId);
    void streamFetched(QString _stream, QString _hight, QString _super);
    void callsChanged();

private:
    QVariantList answers_;
    QVariantList calls_;
};
