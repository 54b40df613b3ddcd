#pragma once

#include "api_server.h"
#include "pg_cluster.h"
#include "api_store.h"
#include "mute_sweeper.h"
#include "recording_moderation.h"

#include <QHostAddress>
#include <QJsonValue>
#include <QMap>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <atomic>
#include <functional>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

// How the test client signs one request.
struct RequestSigning {
    qint64 timestampMs = 0;   // 0: now
    QString nonce;            // empty: a fresh one
    bool inQuery = false;
    bool tamperSignature = false;
    bool omit = false;
    QList<QPair<QString, QString>> sentInstead; // non-empty: fields sent in place of the signed ones
};

// A service instance on a free loopback port with a throwaway CA, a seeded
// database (SQLite in a temporary folder, or a private PostgreSQL server)
// and a recording IM double, plus a client that signs requests the way the
// client library does. More instances can join the same database; the
// client talks to the one chosen with useInstance().
class ApiTestEnv {
public:
    using Params = QList<QPair<QString, QString>>;
    struct Reply {
        int httpStatus = 0;
        int error = -1;
        QString msg;
        QJsonValue data;
        QByteArray body;
        QByteArray retryAfter; // the Retry-After header
    };
    using Signing = RequestSigning;
    // A request as it goes on the wire, ready to be sent by sendTogether().
    struct Prepared {
        QByteArray method;
        QUrl url;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };
    enum class Database { Sqlite, Postgres };
    // sweepInterval 0: the instance does not sweep by itself.
    explicit ApiTestEnv(Database database = Database::Sqlite,
                        std::chrono::milliseconds sweepInterval = std::chrono::milliseconds(100));
    ~ApiTestEnv();
    bool ok() const { return !instances_.empty() && instances_.front().port > 0; }
    QString error() const { return error_; }

    // Applied to the settings of every instance started from now on.
    std::function<void(ApiServer::Settings&)> tuneSettings;
    // Another instance on the same database and IM double; returns its index.
    int addInstance(std::chrono::milliseconds sweepInterval = std::chrono::milliseconds(100));
    void useInstance(int index) { current_ = index; }

    Reply login(const QString& user, const QString& password);
    QString tokenFor(const QString& user);
    Reply get(const QString& path, const Params& params, const QString& token, const Signing& signing = {});
    Reply post(const QString& path, const Params& params, const QString& token, const Signing& signing = {});
    Reply postRaw(const QString& path, const QByteArray& body);
    Reply send(const Prepared& prepared);
    Reply fetch(const QString& url);
    Prepared prepare(const QString& method, const QString& path, Params params, const QString& token,
                     const Signing& signing = {});
    Prepared prepareLogin(const QString& user, const QString& password);
    // Sends the requests at one moment, each from a thread and connection of
    // its own, from the loopback address `from`; the replies in their order.
    // At most 8: the service serves that many connections at a time.
    QList<Reply> sendTogether(const QList<Prepared>& requests, const QHostAddress& from = QHostAddress::LocalHost);
    // The form body post() sends for these fields (the token first).
    static QByteArray formBody(const Params& params);
    // The "msg" of every refusal any reply carried so far.
    QStringList refusalTexts() const;
    QString url(const QString& path) const;

    QString password(const QString& user) const { return passwords_.value(user); }
    QString jwk() const { return jwk_; }
    QString tokenSecret() const { return tokenSecret_; }
    // The SQLite file or the postgresql:// URL the instances share.
    QString database() const { return database_; }
    PgCluster* postgres() { return pg_.get(); }
    ApiStore& store(int instance = 0) { return *instances_.at(instance).store; }
    RecordingModeration& im() { return im_; }

private:
    bool makeCertificates();
    Reply send(const QString& method, const QString& path, Params params, const QString& token,
               const Signing& signing);
    Reply wait(QNetworkReply* reply);
    void noteRefusal(const Reply& reply);

    QTemporaryDir dir_;
    QString error_;
    QString jwk_, tokenSecret_;
    QMap<QString, QString> passwords_;
    RecordingModeration im_;
    struct Instance {
        std::unique_ptr<ApiStore> store;
        std::unique_ptr<ApiServer> server;
        std::unique_ptr<MuteSweeper> sweeper;
        int port = -1;
    };
    bool startInstance(std::chrono::milliseconds sweepInterval);

    // Declared before the instances so that it stops after them.
    std::unique_ptr<PgCluster> pg_;
    QString database_;
    std::vector<Instance> instances_;
    int current_ = 0;
    QNetworkAccessManager nam_;
    QSslConfiguration ssl_;
    std::atomic<int> nonceCounter_{0};
    mutable std::mutex refusalsMutex_;
    QStringList refusalTexts_;
};
