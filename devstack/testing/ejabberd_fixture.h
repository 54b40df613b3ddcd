#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A private IM server for one test: started by devstack/ejabberd/start in a
// fresh temporary state dir on free loopback ports, stopped (and, if need be,
// killed) when the fixture is destroyed. Several fixtures may run at once.
class EjabberdFixture
{
public:
    struct Options
    {
        // Written to the server's word list; empty keeps the default list.
        QStringList bannedWords;
        // Seconds a sender may take back its own message.
        int retractWindowSeconds = 60;
        // Occupants above which a room sends no occupant presence at all
        // (0: the server's own setting).
        int presenceCutoff = 0;
        // The flood shield's default count of messages of one member in 10 s,
        // and the seconds the same text is refused; 0 turns a rule off. Off
        // unless a test asks: most tests send as fast as they can.
        int floodCount = 0;
        int repeatWindowSeconds = 0;
        // Admission control: connections one node takes between their first
        // stream header and an open session (more are turned away to come
        // back after loginRetrySeconds), and archive reads of one member in
        // 10 s. Off (0) unless a test asks, like the flood shield.
        int loginsInProgress = 0;
        int loginRetrySeconds = 3;
        int archiveQueries = 0;
        // Seconds to wait for the start script.
        int startTimeoutSeconds = 90;
        // A started fixture whose login-token key and TLS certificates this
        // one's server uses too, as the nodes of one service do: a token
        // minted by either logs in at both, and one CA file trusts both.
        const EjabberdFixture* shareSecretsWith = nullptr;
    };

    struct ApiResult
    {
        bool ok = false;     // HTTP 200 and, for status commands, result 0
        int httpStatus = 0;
        QJsonValue body;     // the parsed answer (null if it did not parse)
        QString error;       // transport or server error text
    };

    EjabberdFixture();
    explicit EjabberdFixture(Options options);
    ~EjabberdFixture();

    EjabberdFixture(const EjabberdFixture&) = delete;
    EjabberdFixture& operator=(const EjabberdFixture&) = delete;

    // Starts the server; false with errorString() set when it did not come up.
    bool start();
    void stop();
    // Uses a server some other script started (a node of the local stack's
    // cluster), as its ejabberd.env describes it; never stops it.
    bool attach(const QString& envFile);
    bool isRunning() const;
    // Whether pid names a process that has not ended. A zombie (ended, not yet
    // collected by its parent, which for a detached server is whatever reaps
    // orphans on this machine, at its own pace) has ended.
    static bool processRuns(qint64 pid);

    // Faults for tests, on the server this fixture started (by its pid):
    // kill -9, stop and resume the process, and start it again in place
    // (same state, same ports) after a kill.
    bool killHard();
    bool pause();
    bool resume();
    bool restart();
    QString errorString() const { return error; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    QString domain() const { return setting("VELMO_XMPP_DOMAIN"); }
    QString mucDomain() const { return setting("VELMO_XMPP_MUC_DOMAIN"); }
    QString uploadDomain() const { return setting("VELMO_XMPP_UPLOAD_DOMAIN"); }
    quint16 c2sPort() const { return quint16(setting("VELMO_XMPP_PORT").toUInt()); }
    quint16 httpPort() const { return quint16(setting("VELMO_XMPP_HTTP_PORT").toUInt()); }
    QString caFile() const { return setting("VELMO_CA_FILE"); }
    QString stateDir() const { return setting("VELMO_STATE_DIR"); }
    QString logFile() const { return setting("VELMO_EJABBERD_LOG"); }
    QString adminJid() const { return setting("VELMO_XMPP_ADMIN_JID"); }
    QString adminPassword() const;
    // Every value of the instance's ejabberd.env.
    QMap<QString, QString> settings() const { return env; }

    QString userJid(const QString& userId) const { return userId + '@' + domain(); }
    QString roomJid(const QString& room) const { return room + '@' + mucDomain(); }

    // TLS settings that trust the instance's CA (and only it) on top of the
    // default configuration.
    QSslConfiguration sslConfiguration() const;

    // A login token for userId, valid for ttlSeconds (negative: already expired).
    QString mintJwt(const QString& userId, qint64 ttlSeconds) const;
    // Signs arbitrary claims; tests use it with a wrong key.
    static QString signJwt(const QJsonObject& claims, const QByteArray& key);
    QByteArray jwtKey() const;

    // Admin API (synchronous, as the platform service's admin account).
    ApiResult callApi(const QString& command, const QJsonObject& args) const;
    // Options as in the room configuration, e.g. {"moderated", "true"}.
    bool createRoom(const QString& room, const QMap<QString, QString>& options = {}) const;
    // affiliation: "owner", "admin", "member", "none" or "outcast".
    bool setAffiliation(const QString& room, const QString& userId, const QString& affiliation) const;

    // Writes an environment file at `path` that points the IM library at
    // this instance (application appId, this CA), as the default
    // environment; under another name it is added beside what the file
    // holds (one environment per node of a cluster). False when the file
    // cannot be written.
    bool writeEnvironmentFile(const QString& path, quint64 appId, const QString& environment = "local") const;

private:
    QString setting(const char* key) const { return env.value(QLatin1String(key)); }
    bool runScript(const QString& script, int timeoutSeconds, QString* output);
    bool copySecretsFrom(const EjabberdFixture& other);
    bool loadEnv();
    bool loadEnvFrom(const QString& path);
    qint64 serverPid() const;
    void killServer();
    QString logTail(int lines) const;

    Options options;
    std::unique_ptr<QTemporaryDir> tempDir;
    QMap<QString, QString> env;
    QString error;
    bool started = false;
};
