/*
 * Drives devstack/stack for the tests and reads the state it leaves behind in a temporary folder.
 * up, down and status run the script with settings passed through the environment, and a failure
 * is kept in error_. Everything else works from that folder: node pids and settings files, port
 * files, the CA certificate and the admin password. With these it signals node processes, calls a
 * node's admin HTTP API, edits and reloads a node's configuration, and derives an environment file
 * for each extra node from the one the script wrote. All of these need `up` to have succeeded
 * first, because the files they read are written by the script.
 */
#include "cluster_stack.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSettings>
#include <QSslCertificate>
#include <QSqlDatabase>
#include <QTest>

#include <memory>
#include <signal.h>

namespace {

// Starting from nothing may take up to four minutes and stopping up to ninety seconds; status is
// allowed 30 seconds.
const int kUpTimeoutMs = 240000;
const int kDownTimeoutMs = 90000;
const quint64 kFirstAppId = 1400000001;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool processRuns(qint64 pid)
{
    // A zombie (ended, not yet collected by its parent) does not run.
    const QByteArray status = readFile(QString("/proc/%1/status").arg(pid));
    // A missing /proc entry reads as empty, so a process that is gone and one that has ended but
    // not yet been collected both count as not running.
    return !status.isEmpty() && !status.contains("State:\tZ");
}

} // namespace

ClusterStack::ClusterStack(int imNodes, int apiInstances) : imNodes_(imNodes), apiInstances_(apiInstances)
{
    // The database runs as its own user when the tests run as root: it must
    // reach the state folder.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    // Logs and settings to look at after a failure.
    if (qEnvironmentVariableIsSet("VELMO_CLUSTER_KEEP_STATE")) {
        // When VELMO_CLUSTER_KEEP_STATE is set, the folder is left in place after the run and its
        // path is printed.
        dir_.setAutoRemove(false);
        qInfo("cluster state folder: %s", qPrintable(dir_.path()));
    }
}

ClusterStack::~ClusterStack()
{
    down();
}

bool ClusterStack::run(const QStringList& arguments, int timeoutMs, QString* output)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Every run points the script at this fixture's state folder and at the node and instance
    // counts, so up, down and status all act on the same stack.
    env.insert("VELMO_STATE_DIR", dir_.path());
    env.insert("VELMO_BUILD_DIR", VELMO_BUILD_DIR);
    env.insert("VELMO_EJABBERD_EBIN", VELMO_EJABBERD_EBIN_DIR);
    env.insert("VELMO_IM_NODES", QString::number(imNodes_));
    env.insert("VELMO_API_INSTANCES", QString::number(apiInstances_));
    // A throwaway database; it stops by itself should this test die.
    env.insert("VELMO_PG_NO_FSYNC", "1");
    // Passes this test's pid to the script as the process whose end stops the database.
    env.insert("VELMO_PG_STOP_WITH", QString::number(QCoreApplication::applicationPid()));
    // The demo conversation is not part of these tests.
    env.insert("VELMO_DEMO_CHAT_BIN", "/nonexistent");
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Output and errors are merged, so the failure text below holds both.
    process.start(VELMO_STACK_SCRIPT, arguments);
    const bool finished = process.waitForFinished(timeoutMs);
    const QString text = QString::fromUtf8(process.readAll());
    if (output)
        *output = text;
    // A timeout, a crash or a nonzero exit code all count as failure, and error_ keeps the
    // script's output.
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error_ = "devstack/stack " + arguments.join(' ') + " failed:\n" + text;
        // A script that is still running after the timeout is killed before the QProcess is
        // destroyed.
        if (!finished)
            process.kill();
        return false;
    }
    return true;
}

bool ClusterStack::up()
{
    return dir_.isValid() && run({"up"}, kUpTimeoutMs);
}

void ClusterStack::down()
{
    // When stack.layout is absent from the state folder, down does nothing; the destructor relies
    // on this to stay quiet for a stack that never came up.
    if (dir_.isValid() && QFile::exists(dir_.filePath("stack.layout")))
        run({"down"}, kDownTimeoutMs);
}

QString ClusterStack::status()
{
    QString text;
    run({"status"}, 30000, &text);
    return text;
}

qint64 ClusterStack::nodePid(int node) const
{
    // A missing or unreadable pid file gives 0, which signalNode refuses.
    return readFile(dir_.filePath(QString("im-node%1/ejabberd.pid").arg(node))).trimmed().toLongLong();
}

bool ClusterStack::signalNode(int node, int signal)
{
    const qint64 pid = nodePid(node);
    // Pids 0 and 1 are refused, and so is any process whose command line does not name node K's
    // database folder, so a reused pid from a dead node is not signalled.
    if (pid <= 1 || !readFile(QString("/proc/%1/cmdline").arg(pid)).contains(QString("im-node%1/db").arg(node).toUtf8()))
        return false;
    // A pid that no longer exists, or one that cannot be signalled, makes kill fail and gives
    // false.
    return ::kill(pid_t(pid), signal) == 0;
}

bool ClusterStack::killNode(int node)
{
    const qint64 pid = nodePid(node);
    // The pid is read before the kill; the wait lasts up to 10 seconds for the process to stop
    // running.
    return signalNode(node, SIGKILL) && QTest::qWaitFor([pid] { return !processRuns(pid); }, 10000);
}

bool ClusterStack::pauseNode(int node)
{
    return signalNode(node, SIGSTOP);
}

bool ClusterStack::resumeNode(int node)
{
    return signalNode(node, SIGCONT);
}

QSqlDatabase ClusterStack::imDatabase(const QString& name) const
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
    db.setHostName("127.0.0.1");
    db.setPort(readState("postgres/port").toInt());
    db.setDatabaseName("velmo");
    db.setUserName("velmo_im");
    db.setPassword(readState("im-db.password"));
    // The result of open is not returned; callers must check isOpen on the handle.
    db.open();
    return db;
}

QString ClusterStack::readState(const QString& name) const
{
    return QString::fromUtf8(readFile(dir_.filePath(name))).trimmed();
}

QString ClusterStack::nodeSetting(int node, const QString& key) const
{
    const QString text = readState(QString("im-node%1/ejabberd.env").arg(node));
    // Settings are KEY=value lines, and the first line whose key matches wins; an unknown key
    // gives an empty string, which the port getters read as 0.
    for (const QString& line : text.split('\n')) {
        if (line.startsWith(key + '='))
            return line.mid(key.size() + 1);
    }
    return {};
}

quint16 ClusterStack::c2sPort(int node) const
{
    return quint16(nodeSetting(node, "VELMO_XMPP_PORT").toUInt());
}

quint16 ClusterStack::httpPort(int node) const
{
    return quint16(nodeSetting(node, "VELMO_XMPP_HTTP_PORT").toUInt());
}

quint16 ClusterStack::distributionPort(int node) const
{
    return quint16(nodeSetting(node, "VELMO_IM_DIST_PORT").toUInt());
}

QString ClusterStack::apiUrl(int instance) const
{
    // The instance's port is read from api-K.port in the state folder.
    return "https://127.0.0.1:" + readState(QString("api-%1.port").arg(instance));
}

QSslConfiguration ClusterStack::sslConfiguration() const
{
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // Only the stack's own CA is trusted, replacing the default list.
    ssl.setCaCertificates(QSslCertificate::fromPath(dir_.filePath("ca/ca.pem")));
    return ssl;
}

QJsonDocument ClusterStack::adminCall(int node, const QString& command, const QJsonObject& args) const
{
    QByteArray body;
    return adminPost(node, command, args, &body) ? QJsonDocument::fromJson(body) : QJsonDocument();
}

bool ClusterStack::adminPost(int node, const QString& command, const QJsonObject& args, QByteArray* body) const
{
    QNetworkAccessManager network;
    // The admin API base URL comes from the node's settings file, and the command name is added as
    // the last path segment.
    QNetworkRequest request(QUrl(nodeSetting(node, "VELMO_XMPP_API_URL") + '/' + command));
    request.setSslConfiguration(sslConfiguration());
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // Basic authentication with the node's admin JID and the password from the state folder.
    const QByteArray credentials = nodeSetting(node, "VELMO_XMPP_ADMIN_JID").toUtf8() + ':'
                                   + readFile(dir_.filePath("admin.password")).trimmed();
    request.setRawHeader("Authorization", "Basic " + credentials.toBase64());
    // The reply is declared after the manager, so it is destroyed first.
    std::unique_ptr<QNetworkReply> reply(network.post(request, QJsonDocument(args).toJson(QJsonDocument::Compact)));
    // Waits up to 10 seconds; a timeout or any network or HTTP error gives false and leaves `body`
    // untouched.
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000) || reply->error() != QNetworkReply::NoError)
        return false;
    *body = reply->readAll();
    return true;
}

bool ClusterStack::editNodeConfig(int node, const QString& from, const QString& to)
{
    QFile file(dir_.filePath(QString("im-node%1/ejabberd.yml").arg(node)));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    // Replaces every occurrence; when `from` is absent but `to` is already there, the unchanged
    // file is still written and reloaded.
    text.replace(from, to);
    // Checking for `to` after the replacement rejects an edit whose `from` matched nothing in a
    // file that does not already read `to`.
    if (!text.contains(to) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size())
        return false;
    file.close();
    // The command's answer is its result code: 0 when the node took the file.
    QByteArray answer;
    // The node must answer and its answer must be exactly "0" after trimming.
    return adminPost(node, "reload_config", {}, &answer) && answer.trimmed() == "0";
}

QStringList ClusterStack::clusterOf(int node) const
{
    QStringList nodes;
    // A failed call gives a null document, whose array is empty, so the list is empty.
    for (const QJsonValue& value : adminCall(node, "list_cluster", {}).array())
        nodes << value.toString();
    nodes.sort();
    return nodes;
}

QStringList ClusterStack::roomAffiliationsOf(int node, const QString& room) const
{
    // The room is looked up in the node's own MUC service domain.
    const QJsonObject args{{"name", room}, {"service", nodeSetting(node, "VELMO_XMPP_MUC_DOMAIN")}};
    QStringList all;
    for (const QJsonValue& value : adminCall(node, "get_room_affiliations", args).array())
        all << value.toObject().value("username").toString() + ':' + value.toObject().value("affiliation").toString();
    all.sort();
    return all;
}

QString ClusterStack::environmentName(int node)
{
    // Node 1 keeps the name the script gave its environment ("local"); node 2 is "node2".
    return node == 1 ? QStringLiteral("local") : QString("node%1").arg(node);
}

bool ClusterStack::writeEnvironments(const QString& path) const
{
    const QString stackFile = readState("environments.ini");
    if (stackFile.isEmpty())
        return false;
    QString text = stackFile + '\n';
    // Copies the file from the "[local]" header to its end as the template for each further node.
    const QString section = stackFile.mid(stackFile.indexOf("[local]"));
    // No extra sections are added for a single-node stack; each further node gets a copy of the
    // template with its own header, application id, port, endpoints and instance.
    for (int node = 2; node <= imNodes_; ++node) {
        QStringList endpoints;
        // Endpoints rotate so node K comes first; with two nodes, node 2 lists node 2 and then
        // node 1, since (2-1+0)%2+1 = 2 and (2-1+1)%2+1 = 1.
        for (int k = 0; k < imNodes_; ++k)
            endpoints << QString("127.0.0.1:%1").arg(c2sPort((node - 1 + k) % imNodes_ + 1));
        QStringList lines;
        for (const QString& line : section.split('\n')) {
            // For node 2 with two instances, api/default takes instance (2-1)%2+1 = 2; nodes
            // beyond the instance count wrap back to instance 1.
            if (line == "[local]")
                lines << '[' + environmentName(node) + ']';
            else if (line.startsWith("im/appId="))
                lines << QString("im/appId=%1").arg(kFirstAppId + node - 1);
            else if (line.startsWith("im/port="))
                lines << QString("im/port=%1").arg(c2sPort(node));
            else if (line.startsWith("im/endpoints="))
                lines << "im/endpoints=" + endpoints.join(',');
            else if (line.startsWith("api/default="))
                lines << "api/default=" + apiUrl((node - 1) % apiInstances_ + 1);
            else
                lines << line;
        }
        // The stack's own file comes first, unchanged, followed by the new sections.
        text += lines.join('\n') + '\n';
    }
    QFile file(path);
    // Succeeds only when the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

QMap<QString, QString> ClusterStack::passwords() const
{
    QSettings ini(dir_.filePath("platform-api/seed-passwords.ini"), QSettings::IniFormat);
    QMap<QString, QString> result;
    // Only the last part of each key is kept, so a key read as "group/name" maps to "name", and a
    // later key with the same last part overwrites an earlier one.
    for (const QString& key : ini.allKeys())
        result.insert(key.section('/', -1), ini.value(key).toString());
    return result;
}
