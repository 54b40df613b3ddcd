#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTemporaryDir>
#include <functional>

// One request as the server received it.
struct RecordedRequest {
    QByteArray method;
    QString path;                              // decoded, without the query
    QList<QPair<QString, QString>> query;      // decoded
    QList<QPair<QString, QString>> form;       // decoded form body
    QHash<QByteArray, QByteArray> headers;     // lower-case names
    QByteArray body;

    QStringList values(const QString& key) const; // query and form together
    QString value(const QString& key) const { return values(key).value(0); }
};

// What the server answers: status and body, after a delay, or nothing at all;
// or it hangs up without a word, as a service going away does.
struct CannedReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    int delayMs = 0;
    QList<QPair<QByteArray, QByteArray>> headers; // more header lines
    bool silent = false;
    bool hangUp = false;
};

// A small HTTP/1.1 server on a free loopback port that records every request
// and answers from a handler; it stands in for the platform API in tests.
class FakeHttpServer : public QTcpServer {
    Q_OBJECT
public:
    using Handler = std::function<CannedReply(const RecordedRequest&)>;

    FakeHttpServer();

    // Serve HTTPS with this certificate and key from now on.
    void enableTls(const QSslCertificate& certificate, const QSslKey& key);
    QString baseUrl() const;
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    void reply(const QByteArray& body, int status = 200);

    QList<RecordedRequest> requests;
    bool waitForRequests(int count, int timeoutMs = 5000);

    // An environment file that points every endpoint at this server, loaded
    // into the client library's registry.
    bool installEnvironment(QTemporaryDir& dir, const QString& base = QString(), const QString& caFile = QString());

protected:
    void incomingConnection(qintptr handle) override;

private:
    void onConnection();
    void onData(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const CannedReply& reply);

    Handler handler_;
    QSslCertificate certificate_;
    QSslKey key_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};
