// The chat room program as its parent starts it: command line, exit codes,
// logs, proxy use.
#include "app/startup.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <vllog2/vllog2.h>

namespace {

// The program under test, at a path the build defines. It is also passed to the log library to
// check the file name it derives.
const QString kProgram = QStringLiteral(VELMO_CHATROOM_PROGRAM);

// Answers every HTTP request with a server-time envelope and remembers the
// request lines it saw.
class RecordingHttpServer : public QObject {
public:
    // Listens on a loopback port the system chooses; port() reports it so the test can use it as
    // the proxy address.
    RecordingHttpServer()
    {
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // Drains every pending connection, because one newConnection signal can stand for
            // several connections.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                // The socket is the context object, so the handler goes away with the socket.
                // Reads are buffered per socket until the blank line that ends the headers,
                // because a request can arrive in pieces.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    buffer[socket] += socket->readAll();
                    if (!buffer[socket].contains("\r\n\r\n"))
                        return;
                    requestLines << QString::fromLatin1(buffer[socket].left(buffer[socket].indexOf("\r\n")));
                    const QByteArray body = R"({"error":0,"msg":"","data":{"serverTime":1765000000000}})";
                    // Content-Length is taken from the body, and the connection is closed after
                    // the single answer, as the Connection header announces.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }

    QTcpServer server;
    // Bytes read so far on each socket.
    QHash<QTcpSocket*, QByteArray> buffer;
    // The first line of each request, in the order the requests completed.
    QStringList requestLines;
};

struct ProgramRun {
    int exitCode = 0;
    QProcess::ExitStatus status = QProcess::NormalExit;
    QString output;
};

// Starts from the caller's environment, but HOME and XDG_DATA_HOME point into the temporary
// directory so that logs land under home/data. The lowercase proxy variables are removed, so only
// a test that sets http_proxy again has a proxy.
QProcessEnvironment isolatedEnvironment(const QTemporaryDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.remove(QStringLiteral("http_proxy"));
    env.remove(QStringLiteral("https_proxy"));
    env.remove(QStringLiteral("no_proxy"));
    return env;
}

// Reads the info log under data/VelmoChatRoom/log/, named for today's date by
// crashReportLogFileName. Returns an empty string when the file is missing, which a contains()
// check then reports as a failure.
QString todaysInfoLog(const QTemporaryDir& home)
{
    QFile file(home.path() + QStringLiteral("/data/VelmoChatRoom/log/")
               + crashReportLogFileName(QDate::currentDate()));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void crashReportsCarryTheDaysInfoLog_data()
    {
        // The name is the program's INFO log followed by the date as yyyyMMdd, with month and day
        // zero-padded: 2027-01-01 gives 20270101.
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("name");
        QTest::newRow("new year") << QDate(2027, 1, 1) << "VelmoChatRoom.exe.INFO.20270101";
        QTest::newRow("december") << QDate(2026, 12, 3) << "VelmoChatRoom.exe.INFO.20261203";
    }

    void crashReportsCarryTheDaysInfoLog()
    {
        QFETCH(QDate, day);
        QFETCH(QString, name);
        // The name the crash reports use.
        QCOMPARE(crashReportLogFileName(day), name);
        // The log library names the file the same way, so reports carry it.
        QCOMPARE(vl::InfoLogFileName(kProgram, day.toString(QStringLiteral("yyyyMMdd"))), name);
    }

    void withoutAChannelNameTheProgramExits_data()
    {
        // Each row lacks a usable channel name. An empty value counts as missing, and unknown
        // options or a stray argument do not stop the check.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no arguments") << QStringList();
        QTest::newRow("render only") << QStringList({"--render=opengl"});
        QTest::newRow("empty channel") << QStringList({"--channel-name="});
        QTest::newRow("unknown options") << QStringList({"--pcenv=local", "--use-proxy", "--what=1", "stray"});
    }

    void withoutAChannelNameTheProgramExits()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir home;
        QProcess program;
        program.setProcessEnvironment(isolatedEnvironment(home));
        // Each run gets a fresh home, so the log read afterwards holds only this run.
        program.start(kProgram, arguments);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        // A process exit status keeps 8 bits, so an exit code of -1 is read back as 255.
        QCOMPARE(program.exitCode(), 255); // -1
        // On failure, the whole log becomes the message.
        QVERIFY2(todaysInfoLog(home).contains(QStringLiteral("channel name is empty")), qPrintable(todaysInfoLog(home)));
    }

    void withoutAnImServiceTheProgramExits()
    {
        // The environment's IM application id names no IM server.
        QTemporaryDir home;
        // The program reads this file through VELMO_ENVIRONMENTS, and --pcenv=test picks its
        // [test] section.
        const QString envFile = home.path() + QStringLiteral("/environments.ini");
        QFile file(envFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[test]\ntype=2\nim/appId=1400000002\n");
        file.close();

        QProcessEnvironment env = isolatedEnvironment(home);
        env.insert(QStringLiteral("VELMO_ENVIRONMENTS"), envFile);
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(kProgram, {QStringLiteral("--channel-name=velmo-nobody-listens"), QStringLiteral("--pcenv=test")});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        // -3 read back as an 8-bit status.
        QCOMPARE(program.exitCode(), 253); // -3
    }

    // The windows speak the parent's language setting, else the
    // environment's, else Chinese; a language without a translation in the
    // program leaves them Chinese.
    void theWindowLanguageFollowsTheParentThenTheEnvironment_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("language");
        QTest::newRow("neither: Chinese") << QStringList() << QString() << "zh";
        QTest::newRow("parent's English") << QStringList({"--lang=en"}) << QString() << "en";
        // The locale's language part decides: en_GB.UTF-8 gives en.
        QTest::newRow("environment's locale") << QStringList() << "en_GB.UTF-8" << "en";
        QTest::newRow("parent over environment") << QStringList({"--lang=zh"}) << "en" << "zh";
        // The parent's fr wins over the environment's en, and with no fr translation the windows
        // fall back to Chinese, not to the environment's language.
        QTest::newRow("no such translation") << QStringList({"--lang=fr"}) << "en" << "zh";
    }

    void theWindowLanguageFollowsTheParentThenTheEnvironment()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, environment);
        QFETCH(QString, language);
        // As without an IM service: the language is chosen before the IM
        // library starts, and the program then ends at once.
        QTemporaryDir home;
        const QString envFile = home.path() + QStringLiteral("/environments.ini");
        QFile file(envFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[test]\ntype=2\nim/appId=1400000002\n");
        file.close();

        QProcessEnvironment env = isolatedEnvironment(home);
        env.insert(QStringLiteral("VELMO_ENVIRONMENTS"), envFile);
        // Removes any inherited VELMO_LANG, so that a null row really runs without one; isNull
        // tells "unset" from an empty value.
        env.remove(QStringLiteral("VELMO_LANG"));
        if (!environment.isNull())
            env.insert(QStringLiteral("VELMO_LANG"), environment);
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(kProgram, QStringList({"--channel-name=velmo-nobody-listens", "--pcenv=test"}) + arguments);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 253); // -3
        const QString log = todaysInfoLog(home);
        // The trailing newline anchors the match, so that "en" is not satisfied by a longer value
        // such as "en_GB".
        QVERIFY2(log.contains(QStringLiteral("window language: ") + language + QLatin1Char('\n')), qPrintable(log));
    }

    // The server-time fetch at start-up is the first request the program
    // makes: it shows whether the system proxy is used.
    void theSystemProxyIsUsedOnlyWhenAsked_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("throughProxy");
        QTest::newRow("default") << QStringList() << false;
        QTest::newRow("render value") << QStringList({"--render=software"}) << false;
        QTest::newRow("use-proxy") << QStringList({"--use-proxy"}) << true;
    }

    void theSystemProxyIsUsedOnlyWhenAsked()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, throughProxy);

        QTemporaryDir home;
        RecordingHttpServer proxy;
        const QString envFile = home.path() + QStringLiteral("/environments.ini");
        QFile file(envFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The time request goes to api/default joined with api/2/path, which gives the URL the
        // proxy expects to see.
        file.write(QStringLiteral("[test]\ntype=1\nim/appId=1400000001\nim/host=127.0.0.1\nim/port=9\nim/domain=velmo.localhost\n"
                                  "api/default=http://velmo-api.invalid\napi/2/path=/time/server\n").toUtf8());
        file.close();

        QProcessEnvironment env = isolatedEnvironment(home);
        env.insert(QStringLiteral("VELMO_ENVIRONMENTS"), envFile);
        // The only proxy in the environment is the recording server, because isolatedEnvironment
        // removed any inherited one.
        env.insert(QStringLiteral("http_proxy"), QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(kProgram, QStringList({"--channel-name=velmo-nobody-listens", "--pcenv=test"}) + arguments);
        // Only the start is awaited: the program keeps running, and it is terminated at the end of
        // the test.
        QVERIFY(program.waitForStarted());

        // Loopback addresses never go through a proxy, so the API host is a
        // name that does not resolve: the proxy sees the request, or the
        // program fails to find the host by itself.
        if (throughProxy) {
            QTRY_VERIFY_WITH_TIMEOUT(!proxy.requestLines.isEmpty(), 20000);
            // An absolute URL in the request line shows the request was sent to a proxy.
            QCOMPARE(proxy.requestLines.first(), QStringLiteral("GET http://velmo-api.invalid/time/server HTTP/1.1"));
        } else {
            // Without the proxy the program has to resolve the name itself, fails, and logs it.
            // The failure message shows the log and the program's output.
            QTRY_VERIFY2_WITH_TIMEOUT(todaysInfoLog(home).contains(QStringLiteral("server time fetch failed")),
                                      qPrintable(todaysInfoLog(home) + program.readAll()), 30000);
            // The failure in the log alone does not prove the proxy was skipped, so the proxy must
            // also have seen nothing.
            QVERIFY2(proxy.requestLines.isEmpty(), qPrintable(proxy.requestLines.join('\n')));
        }
        // Ends the still-running program before the temporary home and the server go away.
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
    }
};

// The tests start the program in its own process, so this test needs no GUI application.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
