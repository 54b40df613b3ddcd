#include "ejabberd_fixture.h"
#include "../support/listening_sockets.h"
#include "../support/process_accounts.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace {

const int kScriptTimeoutMs = 60000;
// The first `stack up` of a state folder also seeds the service and makes its videos.
const int kStackUpTimeoutMs = 300000;
// The account the stack's servers run as when it is started by root.
const char kServerAccount[] = "ejabberd";
// The account the database runs as when it is started by root.
const char kDatabaseAccount[] = "postgres";

// Runs a stack script with STATE as its state folder; true when it exits 0.
bool runScript(const QString& script, const QStringList& arguments, const QString& state, QString* output,
               int timeoutMs = kScriptTimeoutMs)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VELMO_STATE_DIR", state);
    environment.insert("VELMO_BUILD_DIR", VELMO_BUILD_DIR);
    environment.insert("VELMO_EJABBERD_EBIN", VELMO_EJABBERD_EBIN_DIR);
    // The demo conversation is not what these tests look at.
    environment.insert("VELMO_DEMO_CHAT_BIN", "/nonexistent");
    // Throwaway databases, stopped should this test die.
    environment.insert("VELMO_PG_NO_FSYNC", "1");
    environment.insert("VELMO_PG_STOP_WITH", QString::number(QCoreApplication::applicationPid()));
    for (const char* key : {"VELMO_XMPP_PORT", "VELMO_XMPP_HTTP_PORT", "VELMO_API_PORT", "VELMO_IM_NODES",
                            "VELMO_API_INSTANCES"})
        environment.remove(key);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("bash", QStringList{QStringLiteral(VELMO_DEVSTACK_DIR) + '/' + script} + arguments);
    const bool finished = process.waitForFinished(timeoutMs);
    if (!finished)
        process.kill();
    *output = QString::fromLocal8Bit(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Runs the shell SCRIPT with ARGUMENTS ($1, ...) as ACCOUNT; whether it fails
// is for the caller to see in what it left.
void runAsAccount(const char* account, const QString& script, const QStringList& arguments)
{
    QProcess process;
    process.start("runuser", QStringList{"-u", account, "--", "sh", "-c", script, "sh"} + arguments);
    if (!process.waitForFinished(kScriptTimeoutMs))
        process.kill();
    process.waitForFinished();
}

uid_t accountUid(const char* account)
{
    const passwd* entry = ::getpwnam(account);
    return entry ? entry->pw_uid : 0;
}

// A state folder the server's account can reach, as the stack's users make it.
bool makeReachable(const QTemporaryDir& dir)
{
    return dir.isValid()
           && QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                    | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                    | QFile::ExeOther);
}

// Paths below STATE (symbolic links included, never followed) that ACCOUNT owns.
QStringList ownedBy(const QString& state, uid_t account)
{
    QStringList owned;
    QDirIterator it(state, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (ownerOf(path) == account)
            owned << QDir(state).relativeFilePath(path);
    }
    return owned;
}

} // namespace

class TestDevstackScripts : public QObject
{
    Q_OBJECT

private slots:
    void stopSignalsOnlyItsOwnProgram_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("pidFile");
        QTest::addColumn<QStringList>("commandLine"); // %1: the state folder
        QTest::addColumn<QStringList>("stateFiles"); // "name|content"
        QTest::addColumn<bool>("stopped");
        const QStringList python{"python3", "-c", "import time; time.sleep(60)"};
        // Ours until SIGTERM; then the PID runs another program (as when it
        // ended and the number went to someone else), which must not be killed.
        const QStringList handedOn{"bash", "-c", "trap 'exec sleep 60' TERM; while :; do sleep 0.1; done",
                                   "stand-in"};
        const QStringList cluster{"stack.layout|NODES=2\nINSTANCES=1\n", "cluster.ports|EPMD_PORT=14369\n"};
        QTest::newRow("IM server: an unrelated process")
            << "ejabberd/stop" << "ejabberd.pid" << QStringList{"sleep", "60"} << QStringList() << false;
        QTest::newRow("IM server: its own command line")
            << "ejabberd/stop" << "ejabberd.pid" << python + QStringList{"-pa", "%1/ebin"} << QStringList() << true;
        QTest::newRow("IM server: PID handed on after SIGTERM")
            << "ejabberd/stop" << "ejabberd.pid" << handedOn + QStringList{"-pa", "%1/ebin"} << QStringList()
            << false;
        QTest::newRow("platform service: an unrelated process")
            << "stack" << "platform-api.pid" << QStringList{"sleep", "60"} << QStringList() << false;
        QTest::newRow("platform service: its own command line")
            << "stack" << "platform-api.pid" << python + QStringList{"--config", "%1/platform-api/api.ini"}
            << QStringList() << true;
        QTest::newRow("platform service: PID handed on after SIGTERM")
            << "stack" << "platform-api.pid" << handedOn + QStringList{"--config", "%1/platform-api/api.ini"}
            << QStringList() << false;
        QTest::newRow("epmd: another state folder's")
            << "stack" << "epmd.pid" << python + QStringList{"epmd", "-address", "127.0.0.1", "-port", "14370"}
            << cluster << false;
        QTest::newRow("epmd: on another port of its own")
            << "stack" << "epmd.pid" << python + QStringList{"epmd", "-address", "127.0.0.1", "-port", "143690"}
            << cluster << false;
        QTest::newRow("epmd: the state folder's own")
            << "stack" << "epmd.pid" << python + QStringList{"epmd", "-address", "127.0.0.1", "-port", "14369"}
            << cluster << true;
    }

    // A state file may name a PID the system has since given to another
    // program; stopping the stack must leave that program alone.
    void stopSignalsOnlyItsOwnProgram()
    {
        QFETCH(QString, script);
        QFETCH(QString, pidFile);
        QFETCH(QStringList, commandLine);
        QFETCH(QStringList, stateFiles);
        QFETCH(bool, stopped);
        QTemporaryDir state;
        QVERIFY(state.isValid());
        const QString stateDir = QDir(state.path()).canonicalPath();
        for (QString& argument : commandLine)
            argument.replace(QLatin1String("%1"), stateDir);
        for (const QString& stateFile : stateFiles) {
            const int bar = stateFile.indexOf('|');
            QVERIFY(writeFile(QDir(stateDir).filePath(stateFile.left(bar)),
                              stateFile.mid(bar + 1).toUtf8()));
        }

        QProcess victim;
        victim.start(commandLine.first(), commandLine.mid(1));
        QVERIFY(victim.waitForStarted());
        // The script judges the process by its command line, which must be
        // the one given before the script looks: once, on a loaded machine,
        // the script found it was not yet. (The program may be named by its
        // full path there.)
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(victim.processId()));
        const QByteArray shownArguments = commandLine.mid(1).join(QLatin1Char('\0')).toUtf8() + '\0';
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (!cmdline.open(QIODevice::ReadOnly))
                    return false;
                const bool shown = cmdline.readAll().endsWith(shownArguments);
                cmdline.close();
                return shown;
            },
            5000));
        QFile file(QDir(stateDir).filePath(pidFile));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(victim.processId()) + '\n');
        file.close();

        QString output;
        const QStringList arguments = script == "stack" ? QStringList{"down"} : QStringList{stateDir};
        QVERIFY2(runScript(script, arguments, stateDir, &output), qPrintable(output));
        if (stopped) {
            QVERIFY2(victim.waitForFinished(20000), qPrintable(output));
            QCOMPARE(victim.exitStatus(), QProcess::CrashExit);
        } else {
            QVERIFY2(!victim.waitForFinished(500), qPrintable(output));
            victim.kill();
            victim.waitForFinished(5000);
        }
        QVERIFY(!file.exists());
    }

    // Run by root, the IM server runs as its own account, which gets its
    // database, log and upload folders and nothing else: not a file that a
    // link planted in the state folder points to, not the settings root
    // reads back, not the CA's key.
    void imServerAccountGetsOnlyItsFolders()
    {
        if (::geteuid() != 0)
            QSKIP("the server changes account only when started by root");
        const uid_t account = accountUid(kServerAccount);
        QVERIFY(account != 0);
        QTemporaryDir state;
        QVERIFY(makeReachable(state));
        QTemporaryFile outside;
        QVERIFY(outside.open());
        QVERIFY(QFile::link(outside.fileName(), state.filePath("planted")));
        QVERIFY(QDir(state.path()).mkpath("log"));
        QVERIFY(QFile::link(outside.fileName(), state.filePath("log/planted")));

        QString output;
        const bool started = runScript("ejabberd/start", {state.path()}, state.path(), &output);
        const QStringList owned = ownedBy(state.path(), account);
        QString stopOutput;
        QVERIFY2(runScript("ejabberd/stop", {state.path()}, state.path(), &stopOutput), qPrintable(stopOutput));
        QVERIFY2(started, qPrintable(output));

        QCOMPARE(ownerOf(outside.fileName()), 0LL);
        const QString logFolder = QDir(state.path()).relativeFilePath(
            QFileInfo(QString::fromUtf8(readFile(state.filePath("ejabberd.env")))
                          .section("VELMO_EJABBERD_LOG=", 1).section('\n', 0, 0))
                .path());
        for (const QString& path : owned) {
            const bool itsOwn = path == "ejabberd.pid" || path == logFolder || path.startsWith(logFolder + '/')
                                || path.section('/', 0, 0) == "db" || path.section('/', 0, 0) == "upload";
            QVERIFY2(itsOwn, qPrintable(path + " belongs to the server's account"));
        }
        QVERIFY2(owned.contains("db") && owned.contains("upload") && owned.contains(logFolder),
                 qPrintable(owned.join(' ')));
        for (const char* path : {"", "ejabberd.env", "ejabberd.yml", "ebin", "ebin/mod_velmo.beam", "jwt.key",
                                    "admin.password", "ca", "ca/ca.pem", "ca/server-bundle.pem", "log"}) {
            QCOMPARE(ownerOf(state.filePath(path)), 0LL);
            QVERIFY2(!accountPasses(kServerAccount, "-w", state.filePath(path)), qPrintable(path));
        }
        QVERIFY(!accountPasses(kServerAccount, "-r", state.filePath("ca/ca.key")));
        QVERIFY(accountPasses(kServerAccount, "-r", state.filePath("ejabberd.yml")));
    }

    // A state folder the server's account owns (as an older stack left it)
    // is the account's to fill with links; root starts nothing there.
    void rootRefusesAStateFolderItDoesNotOwn()
    {
        if (::geteuid() != 0)
            QSKIP("only root hands folders to the server's account");
        QTemporaryDir state;
        QVERIFY(makeReachable(state));
        QTemporaryFile outside;
        QVERIFY(outside.open());
        QVERIFY(QFile::link(outside.fileName(), state.filePath("ejabberd.yml")));
        const passwd* account = ::getpwnam(kServerAccount);
        QVERIFY(account);
        QCOMPARE(::chown(QFile::encodeName(state.path()).constData(), account->pw_uid, account->pw_gid), 0);

        QString output;
        const bool started = runScript("ejabberd/start", {state.path()}, state.path(), &output);
        QString stopOutput;
        runScript("ejabberd/stop", {state.path()}, state.path(), &stopOutput);
        QVERIFY2(!started, qPrintable(output));
        QVERIFY2(output.contains("not root"), qPrintable(output));
        QCOMPARE(ownerOf(outside.fileName()), 0LL);
        QCOMPARE(outside.size(), 0);
    }

    void databaseAccountGetsOnlyItsFolders_data()
    {
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("a cluster root set up") << false;
        QTest::newRow("a folder an older stack handed to the account") << true;
    }

    // Run by root, the database runs as its own account, which gets its data
    // folder and its log and nothing else. Whatever it tries between two
    // starts (emptying its data folder, so that the next start sets the
    // cluster up again, and planting links where root writes), a file of
    // root's outside the cluster's folder keeps its owner and content.
    void databaseAccountGetsOnlyItsFolders()
    {
        QFETCH(bool, handedOver);
        if (::geteuid() != 0)
            QSKIP("the database changes account only when started by root");
        const passwd* entry = ::getpwnam(kDatabaseAccount);
        QVERIFY(entry);
        const uid_t account = entry->pw_uid;
        const gid_t accountGroup = entry->pw_gid;
        QTemporaryDir state;
        QVERIFY(makeReachable(state));
        const QString cluster = state.filePath("postgres");
        struct Stop {
            QString cluster;
            ~Stop()
            {
                QString output;
                runScript("postgres/stop", {cluster}, cluster, &output);
            }
        } stop{cluster};
        QTemporaryFile outside;
        QVERIFY(outside.open());
        const QByteArray rootsText = "root's own\n";
        QVERIFY(outside.write(rootsText) == rootsText.size() && outside.flush());

        QString output;
        QVERIFY2(runScript("postgres/start", {cluster}, cluster, &output), qPrintable(output));
        QVERIFY2(runScript("postgres/stop", {cluster}, cluster, &output), qPrintable(output));
        if (handedOver)
            QCOMPARE(::chown(QFile::encodeName(cluster).constData(), account, accountGroup), 0);
        const QStringList rootsFiles{"password", ".initdb-password", "initdb.log", ".pgpass", "database-url",
                                     "port", "watcher.pid"};
        runAsAccount(kDatabaseAccount,
                     "cd \"$1\" || exit 1; target=$2; shift 2; find data -mindepth 1 -delete;"
                     " for name; do ln -sfn \"$target\" \"$name\"; done",
                     QStringList{cluster, outside.fileName()} + rootsFiles);
        const bool started = runScript("postgres/start", {cluster}, cluster, &output);
        const QStringList owned = ownedBy(cluster, account);

        QCOMPARE(ownerOf(outside.fileName()), 0LL);
        QCOMPARE(readFile(outside.fileName()), rootsText);
        if (handedOver) {
            QVERIFY2(!started, qPrintable(output));
            QVERIFY2(output.contains("not root"), qPrintable(output));
            return;
        }
        QVERIFY2(started, qPrintable(output));
        for (const QString& path : owned)
            QVERIFY2(path == "data" || path.startsWith("data/") || path == "postgres.log",
                     qPrintable(path + " belongs to the database's account"));
        QVERIFY2(owned.contains("data") && owned.contains("postgres.log"), qPrintable(owned.join(' ')));
        for (const QString& path : QStringList{""} + rootsFiles) {
            if (path == ".initdb-password")
                continue; // removed once the cluster is set up
            QCOMPARE(ownerOf(QDir(cluster).filePath(path)), 0LL);
            QVERIFY2(!accountPasses(kDatabaseAccount, "-w", QDir(cluster).filePath(path)), qPrintable(path));
        }
        QVERIFY(!accountPasses(kDatabaseAccount, "-r", QDir(cluster).filePath("password")));
        QVERIFY(!QFile::exists(QDir(cluster).filePath(".initdb-password")));
    }

    // Run by root, `devstack/stack up` leaves root its files and runs the
    // platform service under an ordinary account too.
    void stackRunsItsServersUnprivileged()
    {
        if (::geteuid() != 0)
            QSKIP("the stack changes account only when started by root");
        QTemporaryDir state;
        QVERIFY(makeReachable(state));
        struct Down {
            QString state;
            ~Down()
            {
                QString output;
                runScript("stack", {"down"}, state, &output);
            }
        } down{state.path()};
        QString output;
        QVERIFY2(runScript("stack", {"up"}, state.path(), &output, kStackUpTimeoutMs), qPrintable(output));

        for (const char* pidFile : {"platform-api.pid", "ejabberd.pid"}) {
            const qint64 pid = readFile(state.filePath(pidFile)).trimmed().toLongLong();
            const QList<uid_t> uids = processUids(pid);
            QVERIFY2(!uids.isEmpty(), qPrintable(pidFile));
            QVERIFY2(!uids.contains(0), qPrintable(QString(pidFile) + " runs as root"));
        }
        for (const char* path : {"ejabberd.env", "environments.ini", "api.port", "log"}) {
            QCOMPARE(ownerOf(state.filePath(path)), 0LL);
            QVERIFY2(!accountPasses(kServerAccount, "-w", state.filePath(path)), qPrintable(path));
        }
        QVERIFY(!accountPasses(kServerAccount, "-r", state.filePath("ca/ca.key")));
    }

    // Parallel fixtures must not reach into each other's server: it listens
    // on its two configured ports only (no Erlang distribution, no epmd).
    void serverListensOnlyOnItsPorts()
    {
        EjabberdFixture first, second;
        QVERIFY2(first.start(), qPrintable(first.errorString()));
        QVERIFY2(second.start(), qPrintable(second.errorString()));
        for (const EjabberdFixture* server : {&first, &second}) {
            QFile pidFile(server->settings().value("VELMO_EJABBERD_PID_FILE"));
            QVERIFY(pidFile.open(QIODevice::ReadOnly));
            const qint64 pid = pidFile.readAll().trimmed().toLongLong();
            QCOMPARE(listeningPorts(pid), (QSet<quint16>{server->c2sPort(), server->httpPort()}));
        }
    }
};

QTEST_GUILESS_MAIN(TestDevstackScripts)
#include "tst_devstack_scripts.moc"
