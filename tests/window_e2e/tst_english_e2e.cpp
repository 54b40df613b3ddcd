// The real chat window in English: the parent client, given the user's
// language setting (--lang=en), hands it to the chat room it starts on the
// local stack; the window and the dialogs it opens carry English titles,
// and the window is photographed for a person to look at.
#include "crash_reports.h"
#include "harness_process.h"
#include "parent_client.h"
#include "private_display.h"
#include "private_session_bus.h"
#include "stack_fixture.h"
#include "x_session.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTest>

namespace {

const QString kGroup = QStringLiteral("10001");
const QString kOther = QStringLiteral("100003"); // "viewer", played by the harness

// Window layout (450 × 680 at first), as the Chinese window's test has it.
const QPoint kPictureButton(64, 680 - 156 + 18);

QString artifactDir()
{
    return qEnvironmentVariable("VELMO_TEST_BINARY_DIR", QDir::currentPath()) + "/artifacts/english_e2e";
}

bool isEvent(const QJsonObject& e, const QString& name)
{
    return e.value("event").toString() == name;
}

} // namespace

class TestEnglishE2e : public QObject {
    Q_OBJECT

private:
    PrivateDisplay display; // first made, last gone: everything else shows on it
    PrivateSessionBus bus;
    StackFixture stack;
    HarnessProcess other;
    QProcess client;
    quint64 window = 0;
    QRect frame;

    QPoint at(const QPoint& p) const { return frame.topLeft() + p; }

    QString chatRoomLog() const
    {
        QDir logs(stack.path("client-data") + "/VelmoChatRoom/log");
        QString text;
        for (const QString& name : logs.entryList({"*.INFO.*"}, QDir::Files)) {
            QFile file(logs.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }

    bool startClient()
    {
        if (bus.address().isEmpty() && !bus.start())
            return false;
        ParentClient::Launch launch;
        launch.extraArguments = QStringList{"--lang=en"};
        // The parent's setting decides, whatever the environment says.
        launch.environment.insert("VELMO_LANG", "zh");
        // Other tests on the machine run parent clients of their own.
        return ParentClient::start(client, stack, kGroup, bus.address(), artifactDir() + "/client.log",
                                   QString("velmo-english-%1").arg(QCoreApplication::applicationPid()), launch);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(display.start(), qPrintable(display.errorString()));
        QVERIFY2(stack.start(), qPrintable(stack.errorString()));
        QVERIFY(other.start("viewer", stack.passwords.value("viewer"), kGroup, stack.path("member-viewer")));
        QVERIFY(!other.waitFor([](const QJsonObject& e) { return isEvent(e, "self") && e.value("uid").toString() == kOther; }).isEmpty());
        QVERIFY(!other.waitForEvent("ready").isEmpty());
        // Something to read in the screenshot.
        for (const QString& text : {QStringLiteral("Evening all, the run starts at nine"), QStringLiteral("大家晚上好")}) {
            const int from = other.eventCount();
            other.command({{"cmd", "send"}, {"text", text}});
            QCOMPARE(other.waitForEvent("sent", from).value("result").toInt(), 0);
        }
        QVERIFY(startClient());
        window = XSession::waitForWindow("Group Chat$", 60000);
        QVERIFY2(window, "no chat window with an English title appeared");
    }

    void cleanupTestCase()
    {
        if (window)
            XSession::click(at(QPoint(frame.width() - 19, 19)));
        const bool ended = client.state() == QProcess::NotRunning || client.waitForFinished(20000);
        if (!ended) {
            client.kill();
            client.waitForFinished();
        }
        other.stop();
        const QStringList crashes = CrashReports::keep(stack.path("client-data"), artifactDir());
        stack.stop();
        for (const QString& report : crashes)
            qWarning().noquote() << report;
        QVERIFY2(crashes.isEmpty(), "the chat room crashed");
        QVERIFY(ended);
    }

    void theWindowSpeaksTheParentsLanguage()
    {
        // Once the group info arrived, the title names the group.
        QVERIFY2(QTest::qWaitFor([&] { return XSession::windowName(window) != "Velmo Group Chat"; }, 30000),
                 "the group info did not arrive");
        const QString title = XSession::windowName(window);
        QVERIFY2(title.endsWith(" - Group Chat") && title.size() > 13, qPrintable(title));
        QVERIFY2(chatRoomLog().contains("window language: en\n"), qPrintable(chatRoomLog()));

        frame = XSession::geometry(window);
        XSession::focus(window);
        QTest::qWait(1500);
        const QImage shown = XSession::grab(frame, artifactDir() + "/main-window.png");
        QVERIFY(!shown.isNull());
        // The message area has drawn its rows: light bubbles on white.
        QVERIFY(XSession::hasColour(shown, QRect(20, 120, 400, 390), qRgb(0xF2, 0xF5, 0xF6), 4));
    }

    void theFileDialogHasAnEnglishTitle()
    {
        const QImage before = XSession::grab();
        XSession::click(at(kPictureButton));
        const quint64 dialog = XSession::waitForWindow("^Choose a Picture$", 10000);
        QVERIFY2(dialog, "no file dialog titled in English");
        // Shown once its place on the screen no longer shows what was there.
        const QRect box = XSession::geometry(dialog);
        QVERIFY(QTest::qWaitFor([&] { return XSession::grab(box) != before.copy(box); }, 10000));
        XSession::grab(box, artifactDir() + "/file-dialog.png");
        XSession::focus(dialog);
        XSession::key("Escape");
        QVERIFY(XSession::waitUntilGone("^Choose a Picture$"));
    }
};

QTEST_GUILESS_MAIN(TestEnglishE2e)
#include "tst_english_e2e.moc"
