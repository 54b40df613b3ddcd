// Analytics: each operation's event reaches the intake, nothing is lost while
// the intake is down for a moment, a closing room's last events still go
// out, and the program ends cleanly with events still on their way.
#include "report/chat_view_reporter.h"
#include "fake_http_server.h"
#include "../support/address_sanitizer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>
#include <velmoclient/report_impl.h>
#include <velmoclient/velmo_short_token.h>

using Ext = QVariantMap;

// Each test steers the intake through these fields: the server's handler reads them on every
// request, so a test sets them before it reports, and init() puts them back before the next test
// function.
class TestViewReporter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void eventReachesIntake_data();
    void eventReachesIntake();
    void eventsSurviveIntakeOutage();
    void queueIsBounded();
    void closingReporterSendsItsLastEvents_data();
    void closingReporterSendsItsLastEvents();
    void programEndsCleanlyWithEventsOnTheirWay_data();
    void programEndsCleanlyWithEventsOnTheirWay();

private:
    QList<QJsonObject> received() const;
    static ReportImpl* transport(ChatViewReporter& reporter);

    // Records every request it gets in requests; tests clear that list to count only the posts
    // made after a point.
    FakeHttpServer server_;
    // Holds the environment file that installEnvironment writes; the child process gets that
    // file's path as its first argument.
    QTemporaryDir dir_;
    // While set, the handler answers 503 and received() returns no events at all.
    bool intakeDown_ = false;
    bool intakeHolds_ = false; // takes posts and never answers
    // Passed to each reply's delayMs; 200 ms keeps the first post open while a reporter is
    // deleted.
    int intakeDelayMs_ = 0;
};

void TestViewReporter::initTestCase()
{
    // Without the environment in dir_ nothing can reach the fake server, so the whole case stops
    // here.
    QVERIFY(server_.installEnvironment(dir_));
    // A short token valid for an hour; its uid 100003 is the one eventReachesIntake expects on
    // each event.
    VelmoShortToken::instance()->set({{"token", "tok"}, {"uid", "100003"},
                                      {"expire", QDateTime::currentSecsSinceEpoch() + 3600}});
    // The lambda runs once per request and reads the flags at that moment, so flipping one
    // mid-test changes only the answers to later posts.
    server_.setHandler([this](const RecordedRequest&) {
        CannedReply reply;
        reply.status = intakeDown_ ? 503 : 200;
        // The body is the same for 503 and 200, so only the status tells a failed post from an
        // accepted one.
        reply.body = R"({"error":0,"msg":"","data":{"accepted":1}})";
        reply.silent = intakeHolds_;
        reply.delayMs = intakeDelayMs_;
        return reply;
    });
}

void TestViewReporter::init()
{
    // QtTest calls init() before each test function; clearing here keeps one test's posts and
    // outage out of the next test's counts.
    server_.requests.clear();
    intakeDown_ = false;
    intakeHolds_ = false;
    intakeDelayMs_ = 0;
}

// Events of every accepted post, in order.
QList<QJsonObject> TestViewReporter::received() const
{
    // Parses each request's "events" value as a JSON array and appends its objects in arrival
    // order.
    QList<QJsonObject> events;
    for (const RecordedRequest& r : server_.requests) {
        // The check is on the current flag, not per request, so tests set intakeDown_ back to
        // false before reading.
        if (intakeDown_)
            continue;
        for (const QJsonValue& e : QJsonDocument::fromJson(r.value("events").toUtf8()).array())
            events.append(e.toObject());
    }
    return events;
}

ReportImpl* TestViewReporter::transport(ChatViewReporter& reporter)
{
    // Reaches the reporter's ReportImpl and shortens its timings: a flush every 20 ms and retry
    // delays of 50 and 200 ms keep each test within seconds.
    auto* impl = dynamic_cast<ReportImpl*>(reporter.reportBase());
    impl->setFlushIntervalMs(20);
    impl->setRetryDelaysMs(50, 200);
    return impl;
}

void TestViewReporter::eventReachesIntake_data()
{
    // Each row pairs an operation index, read by the switch in eventReachesIntake, with the event
    // code and ext map the intake must see.
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("code");
    QTest::addColumn<Ext>("ext");
    const Ext base{{"_group_id", "10001"}, {"_com_name", "Fans"}};
    // Copies base and adds the row's own keys, so every expected ext carries the group id and
    // name; for example with({{"_bt_name", "4"}}) gives three keys.
    const auto with = [&base](const Ext& more) {
        Ext all = base;
        all.insert(more);
        return all;
    };
    QTest::newRow("top button") << 0 << "110500G03.1.1" << with({{"_bt_name", "4"}});
    QTest::newRow("show") << 1 << "110500G03.3.1" << with({{"_com_num", "123"}});
    QTest::newRow("info click") << 2 << "110500G04.1.1" << base;
    QTest::newRow("info show") << 3 << "110500G04.3.1" << base;
    QTest::newRow("notice click") << 4 << "110500G05.1.1" << with({{"_mod_pos", "2"}});
    QTest::newRow("notice show") << 5 << "110500G05.3.1" << base;
    QTest::newRow("menu click") << 6 << "110500G07.1.1" << with({{"_com_type", "5"}, {"_uid", "100004"}});
    // Numbers passed to the reporter arrive as strings: the 4 in this row is expected as "4".
    QTest::newRow("jump") << 7 << "110500G08.1.1" << with({{"_com_type", "4"}, {"_com_id", "https://a.b/c"}});
    QTest::newRow("send") << 8 << "110500G09.1.1" << with({{"_com_num", "-1"}});
}

void TestViewReporter::eventReachesIntake()
{
    QFETCH(int, operation);
    QFETCH(QString, code);
    QFETCH(Ext, ext);
    ChatViewReporter reporter;
    // transport() here also shortens the flush interval, so the single event leaves within about
    // 20 ms and delivered fires.
    QSignalSpy delivered(transport(reporter), &ReportImpl::delivered);
    switch (operation) {
    case 0: reporter.reportChatRoomTopBtnClick("10001", "Fans", 4); break;
    case 1: reporter.reportChatRoomShow("10001", "Fans", 123); break;
    case 2: reporter.reportChatRoomBasicInfoClick("10001", "Fans"); break;
    case 3: reporter.reportChatRoomBasicInfoShow("10001", "Fans"); break;
    case 4: reporter.reportChatRoomTopNoticeClick("10001", "Fans", 2); break;
    case 5: reporter.reportChatRoomTopNoticeShow("10001", "Fans"); break;
    case 6: reporter.reportChatRoomRightMenuClick("10001", "Fans", 5, "100004"); break;
    case 7: reporter.reportChatRoomJump("10001", "Fans", 4, "https://a.b/c"); break;
    // Row 8, the last, falls to default.
    default: reporter.reportChatRoomSendMessage("10001", "Fans", -1);
    }
    // QSignalSpy::wait gives up after five seconds by default.
    QVERIFY(delivered.wait());
    const QList<QJsonObject> events = received();
    // Exactly one event: the post was neither sent twice nor merged with another.
    QCOMPARE(events.size(), 1);
    QCOMPARE(events[0].value("event").toString(), code);
    QCOMPARE(events[0].value("ext").toObject().toVariantMap(), ext);
    QCOMPARE(events[0].value("appVersion").toString(), QString("1.0.0.0"));
    QCOMPARE(events[0].value("uid").toString(), QString("100003"));
    QCOMPARE(server_.requests[0].path, QString("/report/intake"));
    QVERIFY(server_.requests[0].headers.contains("x-velmo-signature"));
}

void TestViewReporter::eventsSurviveIntakeOutage()
{
    ChatViewReporter reporter;
    ReportImpl* impl = transport(reporter);
    QSignalSpy delivered(impl, &ReportImpl::delivered);
    intakeDown_ = true;
    for (int i = 1; i <= 5; ++i)
        reporter.reportChatRoomTopNoticeClick("10001", "Fans", i);
    // Two requests seen while the intake answers 503 means the first post failed and at least one
    // retry went out.
    QVERIFY(server_.waitForRequests(2)); // failed and retried at least once
    QCOMPARE(delivered.size(), 0);
    // Failed posts keep all five events queued instead of dropping them.
    QCOMPARE(impl->pendingCount(), 5);
    // A sixth event joins the queue during the outage; clearing the 503 attempts next leaves
    // received() only the accepted posts.
    reporter.reportChatRoomTopNoticeClick("10001", "Fans", 6);
    server_.requests.clear();
    intakeDown_ = false;
    QVERIFY(QTest::qWaitFor([&]() { return impl->pendingCount() == 0; }, 5000));
    QStringList positions;
    for (const QJsonObject& e : received())
        positions << e.value("ext").toObject().value("_mod_pos").toString();
    // Retried events come first and in their order, the sixth after them.
    QCOMPARE(positions, (QStringList{"1", "2", "3", "4", "5", "6"}));
}

void TestViewReporter::queueIsBounded()
{
    ChatViewReporter reporter;
    ReportImpl* impl = transport(reporter);
    // With a cap of 3, five reports during the outage leave three queued.
    impl->setMaxPending(3);
    intakeDown_ = true;
    for (int i = 1; i <= 5; ++i)
        reporter.reportChatRoomTopNoticeClick("10001", "Fans", i);
    QCOMPARE(impl->pendingCount(), 3);
    server_.requests.clear();
    intakeDown_ = false;
    QVERIFY(QTest::qWaitFor([&]() { return impl->pendingCount() == 0; }, 5000));
    QStringList positions;
    for (const QJsonObject& e : received())
        positions << e.value("ext").toObject().value("_mod_pos").toString();
    // Positions 1 and 2 were dropped to make room, so the three newest remain.
    QCOMPARE(positions, (QStringList{"3", "4", "5"})); // the oldest went first
}

void TestViewReporter::closingReporterSendsItsLastEvents_data()
{
    QTest::addColumn<int>("onTheirWay");
    QTest::addColumn<int>("queued");
    QTest::newRow("queued only") << 0 << 3;
    QTest::newRow("a post on its way and more queued") << 2 << 3;
}

// A room closing while the program runs takes its reporter with it; what it
// had not sent yet still reaches the intake.
void TestViewReporter::closingReporterSendsItsLastEvents()
{
    QFETCH(int, onTheirWay);
    QFETCH(int, queued);
    // Keeps the post sent by flush() open for 200 ms, long enough to be in flight when the
    // reporter is deleted.
    intakeDelayMs_ = 200; // the first post is still out when the reporter goes
    auto* reporter = new ChatViewReporter;
    ReportImpl* impl = transport(*reporter);
    // A long flush interval means only the explicit flush() below sends; later events stay queued.
    impl->setFlushIntervalMs(600000);
    for (int i = 1; i <= onTheirWay; ++i)
        reporter->reportChatRoomTopNoticeClick("10001", "Fans", i);
    impl->flush();
    for (int i = onTheirWay + 1; i <= onTheirWay + queued; ++i)
        reporter->reportChatRoomTopNoticeClick("10001", "Fans", i);
    // Waiting until the server holds the first post makes sure it is really on its way before the
    // delete.
    if (onTheirWay > 0)
        QVERIFY(server_.waitForRequests(1));
    // Deleting the reporter with a post open and events queued; from here only the intake's
    // records show whether those events still went out.
    delete reporter;
    // Polls received() until all onTheirWay + queued events arrived, for up to ten seconds.
    QVERIFY(QTest::qWaitFor([&]() { return received().size() == onTheirWay + queued; }, 10000));
    QStringList positions;
    for (const QJsonObject& e : received())
        positions << e.value("ext").toObject().value("_mod_pos").toString();
    // The held post and the final one can arrive in either order, so positions are compared
    // sorted; with at most five single digits, text order equals numeric order.
    positions.sort();
    QStringList expected;
    for (int i = 1; i <= onTheirWay + queued; ++i)
        expected << QString::number(i);
    QCOMPARE(positions, expected);
}

void TestViewReporter::programEndsCleanlyWithEventsOnTheirWay_data()
{
    QTest::addColumn<int>("onTheirWay");
    QTest::addColumn<int>("queued");
    QTest::addColumn<QString>("owner");
    QTest::newRow("a post held open") << 3 << 0 << "room";
    QTest::newRow("a post held open and more queued") << 3 << 4 << "room";
    QTest::newRow("queued only") << 0 << 3 << "room";
    QTest::newRow("network closed first, a post held open and more queued") << 3 << 4 << "room-after-close";
    QTest::newRow("reporter of the application, a post held open and more queued") << 3 << 4 << "application";
}

// The program's rooms go after its event loop is over, with a post on its
// way to an intake that does not answer; the process must still end with 0
// and without a leak report.
void TestViewReporter::programEndsCleanlyWithEventsOnTheirWay()
{
    // kAddressSanitizer tells whether this build runs with the sanitizer; elsewhere no leak report
    // would be produced.
    if (!kAddressSanitizer)
        QSKIP("leaks are found only in the sanitizer build");
    QFETCH(int, onTheirWay);
    QFETCH(int, queued);
    QFETCH(QString, owner);
    // The server takes the child's posts and never answers, so they stay open when the child is
    // told to quit.
    intakeHolds_ = true;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keeps any ASAN_OPTIONS the run already has and adds leak detection for the child.
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=1");
    child.setProcessEnvironment(environment);
    // Arguments follow the child's usage line: environment file, events sent before quit, events
    // queued at quit, and owner.
    child.start(REPORT_EXIT_CHILD_PATH, {dir_.filePath("environments.ini"), QString::number(onTheirWay),
                                         QString::number(queued), owner});
    QVERIFY(child.waitForStarted());
    // With events to send before quit, wait (up to 20 s) until the held post reached the server.
    if (onTheirWay > 0)
        QVERIFY(server_.waitForRequests(1, 20000));
    // The child quits its event loop when a line arrives on its standard input.
    child.write("quit\n");
    // Allows up to a minute, since the sanitizer's leak check runs at process exit.
    QVERIFY(QTest::qWaitFor([&]() { return child.state() == QProcess::NotRunning; }, 60000));
    const QByteArray errors = child.readAllStandardError();
    // A LeakSanitizer report on standard error fails the row and prints that output.
    QVERIFY2(!errors.contains("LeakSanitizer"), errors.constData());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

QTEST_MAIN(TestViewReporter)
#include "tst_view_reporter.moc"
