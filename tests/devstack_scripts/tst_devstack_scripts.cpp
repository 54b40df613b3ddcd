#include "ejabberd_fixture.h"
#include "../support/listening_sockets.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Runs a stack script with STATE as its state folder; true when it exits 0.
bool runScript(const QString& script, const QStringList& arguments, const QString& state, QString* output)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VELMO_STATE_DIR", state);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("bash", QStringList{QStringLiteral(VELMO_DEVSTACK_DIR) + '/' + script} + arguments);
    const bool finished = process.waitForFinished(60000);
    *output = QString::fromLocal8Bit(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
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
        QTest::addColumn<bool>("stopped");
        const QStringList python{"python3", "-c", "import time; time.sleep(60)"};
        QTest::newRow("IM server: an unrelated process")
            << "ejabberd/stop" << "ejabberd.pid" << QStringList{"sleep", "60"} << false;
        QTest::newRow("IM server: its own command line")
            << "ejabberd/stop" << "ejabberd.pid" << python + QStringList{"-pa", "%1/ebin"} << true;
        QTest::newRow("platform service: an unrelated process")
            << "stack" << "platform-api.pid" << QStringList{"sleep", "60"} << false;
        QTest::newRow("platform service: its own command line")
            << "stack" << "platform-api.pid" << python + QStringList{"--config", "%1/platform-api/api.ini"} << true;
    }

    // A state file may name a PID the system has since given to another
    // program; stopping the stack must leave that program alone.
    void stopSignalsOnlyItsOwnProgram()
    {
        QFETCH(QString, script);
        QFETCH(QString, pidFile);
        QFETCH(QStringList, commandLine);
        QFETCH(bool, stopped);
        QTemporaryDir state;
        QVERIFY(state.isValid());
        const QString stateDir = QDir(state.path()).canonicalPath();
        for (QString& argument : commandLine)
            argument.replace(QLatin1String("%1"), stateDir);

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
