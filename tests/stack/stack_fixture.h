#pragma once

#include "api_server.h"
#include "api_store.h"
#include "ejabberd_fixture.h"
#include "ejabberd_moderation.h"
#include "mute_sweeper.h"

#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>

// The local stack in one test process: the IM server, and the platform
// service on a free loopback port with seeded users and groups, provisioned
// into the IM server. The environment file of this run is loaded into the
// client library and named by $VELMO_ENVIRONMENTS, so child processes find
// the same stack.
class StackFixture {
public:
    // The IM application id of the stack's environment file.
    static constexpr quint64 kAppId = 1400000001;

    StackFixture();
    ~StackFixture();

    bool start();
    void stop();
    // Stops the platform service and starts it again, as a new process
    // would (database opened afresh), on the same port with the same secrets.
    bool restartService();
    // Stops the platform service (its port closed) until restartService().
    void stopService();

    // The IM server's options (flood shield, ...); set before start().
    EjabberdFixture::Options imOptions;
    // Seconds an IM user signature from the service stays valid (0: the
    // service's default); set before start().
    int64_t userSigLifetimeSeconds = 0;
    QString errorString() const { return error_; }

    QString path(const QString& name) const { return dir.filePath(name); }
    QString environmentFile() const { return dir.filePath("environments.ini"); }
    // The seeded user's short token from the service's login; empty on failure.
    QString token(const QString& name);

    QTemporaryDir dir;
    std::unique_ptr<EjabberdFixture> server;
    std::unique_ptr<ApiStore> store;
    std::unique_ptr<EjabberdModeration> im;
    std::unique_ptr<ApiServer> api;
    std::unique_ptr<MuteSweeper> sweeper;
    QMap<QString, QString> passwords;
    std::string publicUrl;

private:
    bool startService();
    bool writeEnvironment(int apiPort);

    QMap<QString, QString> tokens_;
    ApiServer::Settings apiSettings_;
    int apiPort_ = 0;
    QString error_;
};
