/*
 * Runs the program built as VELMO_LIVE_PATH end to end with the echo child as its chat room,
 * reading the merged output of both processes through LiveRun. The child's "message TYPE {json}"
 * lines show which commands crossed the channel and in what order, and its "pid:" line lets a test
 * signal it directly. Other tests start a second copy under the same instance name to check how
 * requests are handed over and which exit codes come back. initTestCase points XDG_DATA_HOME into
 * a temporary folder before any run.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

QString uniqueInstance()
{
    // A fresh instance name per test keeps runs from finding each other.
    return QStringLiteral("velmo-live-test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// One VelmoLive run whose output is collected as it comes.
class LiveRun {
public:
    explicit LiveRun(const QStringList& arguments)
    {
        // Merged channels put stdout and stderr, including what the child prints, in one ordered
        // stream.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(VELMO_LIVE_PATH), arguments);
    }
    ~LiveRun()
    {
        // A run still going when the test ends is killed, so it cannot hold the instance name or
        // outlive the test.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    QStringList lines()
    {
        // readAll empties the process buffer, so output keeps everything read so far, and each
        // call splits the whole text again.
        output += process.readAll();
        return QString::fromUtf8(output).split(QLatin1Char('\n'));
    }
    bool waitForLine(const QString& prefix, int timeoutMs = 10000)
    {
        // Polls lines() until some line starts with prefix or timeoutMs passes.
        return QTest::qWaitFor(
            [&] {
                const QStringList all = lines();
                return std::any_of(all.begin(), all.end(), [&](const QString& l) { return l.startsWith(prefix); });
            },
            timeoutMs);
    }
    // The messages the stand-in chat room printed, in arrival order.
    QList<QPair<int, QJsonObject>> childMessages()
    {
        QList<QPair<int, QJsonObject>> messages;
        for (const QString& line : lines()) {
            if (!line.startsWith(QLatin1String("message ")))
                continue;
            // For "message 6000 {"groupId":"123"}" field 1 gives 6000, and the section from field
            // 2 to the end keeps the JSON whole even if it holds spaces.
            const int type = line.section(QLatin1Char(' '), 1, 1).toInt();
            const QJsonObject payload = QJsonDocument::fromJson(line.section(QLatin1Char(' '), 2).toUtf8()).object();
            messages.append({type, payload});
        }
        return messages;
    }

    QProcess process;
    QByteArray output;
};

QStringList baseArguments(const QString& instance)
{
    // ECHO_CHILD_PATH is a string literal joined to the option at compile time.
    return {QStringLiteral("--chatroom=" ECHO_CHILD_PATH), QStringLiteral("--instance-name=") + instance};
}

int runRequest(const QString& instance, const QString& request)
{
    QProcess second;
    second.start(QStringLiteral(VELMO_LIVE_PATH), {QStringLiteral("--instance-name=") + instance, request});
    // A hung second start is killed and reported as -1, a code no test expects.
    if (!second.waitForFinished(10000)) {
        second.kill();
        second.waitForFinished();
        return -1;
    }
    return second.exitCode();
}

} // namespace

class TestVelmoLive : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // VelmoLive installs its emoticon catalogue into its data folder:
        // keep that inside the test.
        QVERIFY(dataHome.isValid());
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    }
    void chatRoomGetsCommandsInOrderAndExitCodeIsPassedOn();
    void secondStartHandsRequestToRunningInstance_data();
    void secondStartHandsRequestToRunningInstance();
    void requestWithoutRunningInstanceFails();
    void chatRoomDeathBySignalIsNamed_data();
    void chatRoomDeathBySignalIsNamed();

private:
    QTemporaryDir dataHome;
};

void TestVelmoLive::chatRoomGetsCommandsInOrderAndExitCodeIsPassedOn()
{
    // --pcenv, --use-proxy and --lang are checked only as passed on to the child; the rest must
    // arrive as login and user info messages.
    LiveRun live(baseArguments(uniqueInstance())
                 << "--cmd=login" << "--cmd=user" << "--token=tk-secret" << "--uid=u1"
                 << "--expire=1900000000" << "--nickname=Nick" << "--room-id=r9" << "--has-phone"
                 << "--pcenv=local" << "--use-proxy" << "--lang=en");
    QVERIFY(live.process.waitForStarted());
    // User info, type 22, is the later of the two start-up messages, so the child has both before
    // any stdin command is sent.
    QVERIFY2(live.waitForLine("message 22"), qPrintable(live.lines().join('\n')));

    // open 123 must become a chat room open message, the unknown word is only logged, and quit
    // makes the child exit with 7, which the parent must return as its own code.
    live.process.write("open 123\nno-such-command\nquit\n");
    QVERIFY(live.process.waitForFinished(10000));
    QCOMPARE(live.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(live.process.exitCode(), 7);

    const QStringList lines = live.lines();
    const QString args = lines.filter(QRegularExpression("^args: ")).value(0);
    QVERIFY2(args.contains(QRegularExpression("--channel-name=velmo-live-\\d+-")), qPrintable(args));
    QVERIFY(args.contains("--pcenv=local"));
    QVERIFY(args.contains("--use-proxy"));
    QVERIFY(args.contains("--lang=en"));
    QVERIFY(!lines.filter("unknown command \"no-such-command\"").isEmpty());
    QVERIFY(!lines.filter("chat room exited with code 7").isEmpty());
    // The channel is one-way: the parent saw nothing come back.
    QVERIFY(lines.filter("wrote to the one-way channel").isEmpty());

    const auto messages = live.childMessages();
    // Four messages: login (20), user info (22), open (6000) and quit (500), in that order.
    QCOMPARE(messages.size(), 4);
    QCOMPARE(messages[0].first, 20);
    const QJsonObject token = messages[0].second.value("token").toObject();
    QCOMPARE(token.value("token").toString(), QString("tk-secret"));
    QCOMPARE(token.value("uid").toString(), QString("u1"));
    // JSON numbers are doubles, so expire is read as one and cast back.
    QCOMPARE(qint64(token.value("expire").toDouble()), 1900000000LL);
    QCOMPARE(token.value("nickname").toString(), QString("Nick"));
    QCOMPARE(messages[1].first, 22);
    QCOMPARE(messages[1].second.value("roomId").toString(), QString("r9"));
    QCOMPARE(messages[1].second.value("hasPhone").toBool(), true);
    QCOMPARE(messages[2].first, 6000);
    QCOMPARE(messages[2].second.value("groupId").toString(), QString("123"));
    QCOMPARE(messages[3].first, 500);
}

void TestVelmoLive::secondStartHandsRequestToRunningInstance_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("logged");
    // The running copy logs each option as "request: " followed by the option without its dashes;
    // an empty room id is passed on as well.
    QTest::newRow("room") << "--roomid=42" << "request: roomid=42";
    QTest::newRow("empty room") << "--roomid=" << "request: roomid=";
    QTest::newRow("login") << "--show-login" << "request: show-login";
    QTest::newRow("web") << "--web-url=https://velmo.localhost/a?b=1"
                         << "request: web-url=https://velmo.localhost/a?b=1";
}

void TestVelmoLive::secondStartHandsRequestToRunningInstance()
{
    QFETCH(QString, argument);
    QFETCH(QString, logged);

    const QString instance = uniqueInstance();
    LiveRun first(baseArguments(instance));
    QVERIFY(first.waitForLine("chat room connected"));

    // The requesting copy exits 0 once the running one has the request.
    QCOMPARE(runRequest(instance, argument), 0);
    QVERIFY2(first.waitForLine(logged, 5000), qPrintable(first.lines().join('\n')));
    QVERIFY(first.lines().contains(logged));

    // A plain second start does not take over from the first.
    LiveRun second(baseArguments(instance));
    QVERIFY(second.process.waitForFinished(10000));
    QCOMPARE(second.process.exitCode(), 1);

    first.process.write("quit\n");
    QVERIFY(first.process.waitForFinished(10000));
    QCOMPARE(first.process.exitCode(), 7);
}

void TestVelmoLive::requestWithoutRunningInstanceFails()
{
    // With nothing running under the name the request has nowhere to go, and the copy exits 1.
    QCOMPARE(runRequest(uniqueInstance(), "--roomid=42"), 1);
}

// A kill or a broken pipe is told apart from a crash, which leaves its report.
void TestVelmoLive::chatRoomDeathBySignalIsNamed_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("logged");
    // SIGKILL and SIGPIPE must be logged without a report; SIGABRT must name a report file whose
    // name ends with the child's pid, filled in for %1.
    QTest::newRow("killed") << int(SIGKILL) << R"(^chat room crashed \(SIGKILL, no crash report\)$)";
    QTest::newRow("broken pipe") << int(SIGPIPE) << R"(^chat room crashed \(SIGPIPE, no crash report\)$)";
    QTest::newRow("aborted") << int(SIGABRT)
                             << R"(^chat room crashed \(SIGABRT, crash report in .*/VelmoChatRoom/dump/ChatRoom_\d{8}-\d{6}_%1\)$)";
}

void TestVelmoLive::chatRoomDeathBySignalIsNamed()
{
    QFETCH(int, signal);
    QFETCH(QString, logged);

    LiveRun live(baseArguments(uniqueInstance()));
    QVERIFY(live.waitForLine("chat room connected"));
    const QString pidLine = live.lines().filter(QRegularExpression("^pid: \\d+$")).value(0);
    // mid(5) skips "pid: ".
    const qint64 childPid = pidLine.mid(5).toLongLong();
    QVERIFY2(childPid > 0, qPrintable(live.lines().join('\n')));

    // ::kill is POSIX; the signal goes from the test straight to the child.
    QCOMPARE(::kill(pid_t(childPid), signal), 0);
    QVERIFY(live.process.waitForFinished(30000));
    QCOMPARE(live.process.exitStatus(), QProcess::NormalExit);
    // However the child died, the program itself exits normally, with code 1.
    QCOMPARE(live.process.exitCode(), 1);
    const QString end = QString(logged).replace("%1", QString::number(childPid));
    const QStringList ends = live.lines().filter(QRegularExpression(end));
    // Exactly one matching line, so the death is reported once.
    QVERIFY2(ends.size() == 1, qPrintable(live.lines().join('\n')));
}

QTEST_GUILESS_MAIN(TestVelmoLive)
#include "tst_velmo_live.moc"
