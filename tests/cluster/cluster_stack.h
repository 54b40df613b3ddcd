#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The clustered local stack as devstack/stack runs it, in a temporary state
// folder: IM nodes velmo1..N@localhost and platform service instances 1..M
// on one private PostgreSQL database, as separate processes. Everything the
// fixture started is stopped with `devstack/stack down` when it goes away.
class ClusterStack
{
public:
    ClusterStack(int imNodes, int apiInstances);
    ~ClusterStack();

    ClusterStack(const ClusterStack&) = delete;
    ClusterStack& operator=(const ClusterStack&) = delete;

    // `devstack/stack up`: starts whatever is not running (all of it the
    // first time, a killed node later). False with errorString() set when
    // the script failed.
    bool up();
    void down();
    // `devstack/stack status`.
    QString status();
    QString errorString() const { return error_; }

    // kill -9 of node K's server process, by the pid its start recorded;
    // returns once the process is gone.
    bool killNode(int node);
    // SIGSTOP and SIGCONT of node K's server process, by the pid its start
    // recorded: the node sleeps with its connections open, as a machine that
    // stalls does.
    bool pauseNode(int node);
    bool resumeNode(int node);
    qint64 nodePid(int node) const;

    // A connection of its own (named `name`) to the IM nodes' database as
    // their role, which owns the archive; not open when the login failed.
    QSqlDatabase imDatabase(const QString& name) const;

    quint16 c2sPort(int node) const;
    quint16 httpPort(int node) const;
    quint16 distributionPort(int node) const;
    QString apiUrl(int instance) const;
    // Node K's configuration file with `from` replaced by `to` (nothing to
    // replace when it already reads `to`), reloaded by the node; false when
    // the file does not read `to` or the node refused it.
    bool editNodeConfig(int node, const QString& from, const QString& to);
    // The nodes node K's cluster has running, as its admin API lists them.
    QStringList clusterOf(int node) const;
    // "user:affiliation" for every affiliation of the group, sorted, as node K's admin API lists them.
    QStringList roomAffiliationsOf(int node, const QString& room) const;

    // An environment file for the client library: environment "local" as the
    // stack wrote it (node 1 first, instance 1), and one environment per
    // further node whose IM application id is the stack's + K - 1, listing
    // node K first and calling instance K.
    bool writeEnvironments(const QString& path) const;
    static QString environmentName(int node);

    // Seeded users' passwords.
    QMap<QString, QString> passwords() const;
    QSslConfiguration sslConfiguration() const;
    QString stateDir() const { return dir_.path(); }
    QString statePath(const QString& name) const { return dir_.filePath(name); }

private:
    // An admin API command on node K; a null document when it failed.
    QJsonDocument adminCall(int node, const QString& command, const QJsonObject& args) const;
    // The same, true with the answer's body when the node answered without an error.
    bool adminPost(int node, const QString& command, const QJsonObject& args, QByteArray* body) const;
    bool run(const QStringList& arguments, int timeoutMs, QString* output = nullptr);
    QString nodeSetting(int node, const QString& key) const;
    // Signals node K's server process, once its command line shows it is that node's.
    bool signalNode(int node, int signal);
    QString readState(const QString& name) const;

    QTemporaryDir dir_;
    int imNodes_;
    int apiInstances_;
    QString error_;
};
