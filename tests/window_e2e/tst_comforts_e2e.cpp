// The everyday comforts of the real chat window on the local stack: a draft
// survives closing the window and comes back for the same user, and a
// mention while the window is not active reaches the desktop's
// notification service (a fake one on a session bus of the test's own),
// whose click brings the window back at that message.
#include "crash_reports.h"
#include "fake_notification_service.h"
#include "harness_process.h"
#include "parent_client.h"
#include "private_display.h"
#include "private_session_bus.h"
#include "stack_fixture.h"
#include "x_session.h"

#include <QDBusConnection>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTest>
#include <QWindow>
#include <cstdio>

namespace {

const QString kGroup = QStringLiteral("10001");
const QString kSelf = QStringLiteral("100001"); // "anchor", the group's owner
const QString kSelfName = QStringLiteral("主播小林");
const QPoint kEditor(225, 600);
// The editor's area, below the tool row and above the send button.
const QRect kEditorArea(10, 680 - 156 + 40, 430, 60);
// The highlight behind a message the window jumped to.
const QRgb kJumpHighlight = qRgb(0xff, 0xf1, 0xeb);
// The lines either side of the unread divider's "以下为新消息".
const QRgb kDividerLine = qRgb(0xff, 0xc9, 0xb8);
// The bubbles of the history, and the message view they show in.
const QRgb kBubble = qRgb(0xF2, 0xF5, 0xF6);
const QRect kMessageView(0, 112, 450, 680 - 156 - 112);

QString artifactDir()
{
    return qEnvironmentVariable("VELMO_TEST_BINARY_DIR", QDir::currentPath()) + "/artifacts/comforts_e2e";
}

bool isEvent(const QJsonObject& e, const QString& name)
{
    return e.value("event").toString() == name;
}

} // namespace

class TestComfortsE2e : public QObject {
    Q_OBJECT

private:
    StackFixture stack;
    HarnessProcess other;
    PrivateSessionBus bus;
    QScopedPointer<QDBusConnection> serviceBus;
    QScopedPointer<FakeNotificationService> notifications;
    QProcess client;
    QElapsedTimer stepClock;
    quint64 window = 0;
    QRect frame;

    QPoint at(const QPoint& p) const { return frame.topLeft() + p; }
    QRect at(const QRect& r) const { return r.translated(frame.topLeft()); }

    // Whether a file the client keeps under its data folder holds `text`.
    bool clientKept(const QByteArray& text) const
    {
        QDirIterator files(stack.path("client-data"), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                return true;
        }
        return false;
    }

    QString shot(const QString& name, const QRect& area)
    {
        const QString file = artifactDir() + "/" + name + ".png";
        XSession::grab(area, file);
        return file;
    }

    bool startClient(const QString& logName)
    {
        if (!ParentClient::start(client, stack, kGroup, bus.address(), artifactDir() + "/" + logName,
                                 QString("velmo-comforts-%1").arg(QCoreApplication::applicationPid())))
            return false;
        window = ParentClient::waitForChatWindow();
        if (!window)
            return false;
        frame = XSession::geometry(window);
        XSession::focus(window);
        // The first page of the history renders and comes to rest.
        return XSession::waitForColour(frame, kMessageView, kBubble, 4, 30000)
            && !XSession::waitUntilStill(at(kMessageView)).isNull();
    }

    bool closeClient()
    {
        XSession::click(at(QPoint(frame.width() - 19, 19)));
        window = 0;
        return client.waitForFinished(20000);
    }

private slots:
    // How long each step took, for the log: the steps wait on what the
    // window shows, never on a clock.
    void init() { stepClock.start(); }
    void cleanup() { qInfo("%s took %lld ms", QTest::currentTestFunction(), stepClock.elapsed()); }

    void initTestCase()
    {
        QDir().mkpath(artifactDir());
        QVERIFY2(XSession::screenSize().height() >= 760, "needs an X display of at least 1024 × 768");
        QVERIFY2(bus.start(), "dbus-daemon did not start");
        serviceBus.reset(new QDBusConnection(QDBusConnection::connectToBus(bus.address(), "notifications")));
        notifications.reset(new FakeNotificationService(*serviceBus));
        QVERIFY(notifications->registerOnBus());
        QVERIFY2(stack.start(), qPrintable(stack.errorString()));
        QVERIFY(other.start("viewer", stack.passwords.value("viewer"), kGroup, stack.path("member-viewer")));
        QVERIFY(!other.waitFor([](const QJsonObject& e) { return isEvent(e, "self"); }).isEmpty());
        QVERIFY(!other.waitForEvent("ready").isEmpty());
        for (int i = 1; i <= 12; ++i) {
            const int from = other.eventCount();
            other.command({{"cmd", "send"}, {"text", QString("earlier message %1").arg(i)}});
            QCOMPARE(other.waitForEvent("sent", from).value("result").toInt(), 0);
        }
        QVERIFY(startClient("client-1.log"));
    }

    void cleanupTestCase()
    {
        if (window)
            closeClient();
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished();
        }
        other.stop();
        const QStringList crashes = CrashReports::keep(stack.path("client-data"), artifactDir());
        stack.stop();
        notifications.reset();
        serviceBus.reset();
        QDBusConnection::disconnectFromBus("notifications");
        for (const QString& report : crashes)
            qWarning().noquote() << report;
        QVERIFY2(crashes.isEmpty(), "the chat room crashed");
    }

    void draftComesBackAfterTheWindowClosed()
    {
        XSession::click(at(kEditor));
        XSession::type("half written thought");
        // Kept as the draft once the editor held every word.
        QVERIFY2(QTest::qWaitFor([&] { return clientKept("half written thought"); }, 10000), "no draft was kept");
        QVERIFY(closeClient());

        QVERIFY(startClient("client-2.log"));
        const QImage restored(shot("draft-restored", frame));
        // Dark text in the editor again.
        QVERIFY(XSession::hasColour(restored, kEditorArea, qRgb(0x33, 0x33, 0x33), 40));
        // And it is what was written: sending it delivers the words.
        const int from = other.eventCount();
        XSession::focus(window);
        XSession::click(at(kEditor));
        XSession::key("Return");
        const QJsonObject row = other.waitFor(
            [](const QJsonObject& e) {
                const QJsonObject f = e.value("fields").toObject();
                return isEvent(e, "rowInserted") && f.value("Uid").toString() == kSelf
                    && f.value("FirstLineMsg").toString() == "half written thought";
            },
            from, 30000);
        QVERIFY2(!row.isEmpty(), "the restored draft was not sent as written");
    }

    void mentionWhileAwayNotifiesAndTheClickShowsIt()
    {
        // Another window takes the keyboard: the chat window is not active.
        QWindow elsewhere;
        elsewhere.setTitle("elsewhere");
        elsewhere.setGeometry(900, 100, 200, 200);
        elsewhere.show();
        QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));
        XSession::focus(elsewhere.winId());
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        // The reader works elsewhere: the pointer is there too, not resting
        // on the message list (which would hold what arrives).
        XSession::xdotool({"mousemove", "1000", "200"});

        const int before = notifications->calls().size();
        const int from = other.eventCount();
        other.command({{"cmd", "send"}, {"text", "@" + kSelfName + " are you there"}, {"at", kSelf}});
        QCOMPARE(other.waitForEvent("sent", from).value("result").toInt(), 0);
        QVERIFY2(QTest::qWaitFor([&] { return notifications->calls().size() > before; }, 20000),
                 "no desktop notification");
        const FakeNotificationService::Call call = notifications->calls().last();
        QVERIFY2(call.summary.endsWith("聊天群"), qPrintable(call.summary));
        QVERIFY2(call.body.endsWith("：@" + kSelfName + " are you there"), qPrintable(call.body));

        // Scrolled away meanwhile, the reader clicks the notification.
        XSession::focus(window);
        const QImage atTheEnd = XSession::grab(at(kMessageView));
        XSession::click(at(QPoint(225, 300)), 4, 12);
        QVERIFY2(!XSession::waitForChange(at(kMessageView), atTheEnd).isNull(), "the view did not scroll up");
        XSession::focus(elsewhere.winId());
        QVERIFY(QTest::qWaitFor([&] { return elsewhere.isActive(); }));
        notifications->click(call.id);
        QVERIFY2(QTest::qWaitFor(
                     [&] { return XSession::hasColour(XSession::grab(frame), QRect(20, 120, 410, 390), kJumpHighlight, 3); },
                     10000),
                 "the window did not show the message");
        shot("notification-clicked", frame);
        // The divider sits above what arrived meanwhile. (Whether the window
        // also gets the keyboard is the window manager's call; bare Xvfb has
        // none and refuses focus asked for without an input event.)
        QVERIFY(!XSession::findRun(XSession::grab(frame), QRect(0, 120, 440, 400), kDividerLine, 60).isNull());
    }
};

int main(int argc, char** argv)
{
    // The test's own window (the one that takes the keyboard away) must open
    // on the display the chat window uses: the display comes first, then the
    // application that connects to it.
    PrivateDisplay display;
    if (!display.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(display.errorString()));
        return 1;
    }
    QGuiApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestComfortsE2e test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_comforts_e2e.moc"
