#pragma once

#include "api_server.h"
#include "api_store.h"
#include "mute_sweeper.h"
#include "recording_moderation.h"

#include <QJsonValue>
#include <QMap>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <memory>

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
// SQLite database in a temporary folder and a recording IM double, plus a
// client that signs requests the way the client library does.
class ApiTestEnv {
public:
    using Params = QList<QPair<QString, QString>>;
    struct Reply {
        int httpStatus = 0;
        int error = -1;
        QString msg;
        QJsonValue data;
        QByteArray body;
    };
    using Signing = RequestSigning;
    ApiTestEnv();
    ~ApiTestEnv();
    bool ok() const { return port_ > 0; }
    QString error() const { return error_; }

    Reply login(const QString& user, const QString& password);
    QString tokenFor(const QString& user);
    Reply get(const QString& path, const Params& params, const QString& token, const Signing& signing = {});
    Reply post(const QString& path, const Params& params, const QString& token, const Signing& signing = {});
    Reply postRaw(const QString& path, const QByteArray& body);
    Reply fetch(const QString& url);
    QString url(const QString& path) const;

    QString password(const QString& user) const { return passwords_.value(user); }
    QString jwk() const { return jwk_; }
    QString tokenSecret() const { return tokenSecret_; }
    QString databasePath() const { return dir_.path() + "/api.sqlite"; }
    ApiStore& store() { return *store_; }
    RecordingModeration& im() { return im_; }

private:
    bool makeCertificates();
    Reply send(const QString& method, const QString& path, Params params, const QString& token,
               const Signing& signing);
    Reply wait(QNetworkReply* reply);

    QTemporaryDir dir_;
    QString error_;
    QString jwk_, tokenSecret_;
    QMap<QString, QString> passwords_;
    RecordingModeration im_;
    std::unique_ptr<ApiStore> store_;
    std::unique_ptr<ApiServer> server_;
    std::unique_ptr<MuteSweeper> sweeper_;
    QNetworkAccessManager nam_;
    QSslConfiguration ssl_;
    int port_ = -1;
    int nonceCounter_ = 0;
};
