#pragma once

#include <QObject>
#include <QtGlobal>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// Fetches the platform's server time and keeps the offset to the local clock.
class ServerTimeManager : public QObject {
    Q_OBJECT
public:
    explicit ServerTimeManager(QObject* parent = nullptr);
    ~ServerTimeManager() override;

    // Starts one fetch; the result arrives through the event loop.
    void asyncRequest();

    // Milliseconds to add to the local clock to get the server's; 0 until fetched.
    static qint64 offsetMs();
    static bool hasOffset();
    static qint64 serverNowMs();

signals:
    void finished(bool ok);

private:
    bool applyEnvironmentCa(QNetworkRequest& request);
    void onReply(QNetworkReply* reply, qint64 sentAt);
    void fail(const QString& why);
    void failLater(const QString& why);

    QNetworkAccessManager* network_;
};
