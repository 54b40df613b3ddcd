// The application shell: rooms per group, the exit timer, the IM login
// hand-off, and requests to the parent client.
#include "app/application.h"
#include "chatroom/chat_room.h"
#include "chatroom/chat_room_login.h"
#include "app/heap_trimmer.h"
#include "im/im_sdk.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <fake_http_server.h>
#include <imsdk_double.h>
#include <memory>
#include <velmoclient/velmo_short_token.h>

namespace {

// Application is the QCoreApplication subclass built in main, so this cast holds for every test
// and for the harness.
Application* theApp()
{
    return static_cast<Application*>(QCoreApplication::instance());
}

// Runs the event loop until the application quits by itself or `limitMs`
// passes; returns how long it ran.
qint64 runUntilQuit(int limitMs, bool* quitByItself)
{
    // Only the limit timer sets limitHit, so a quit from anywhere else, such as the application's
    // own exit timer, leaves it false.
    bool limitHit = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] {
        limitHit = true;
        QCoreApplication::quit();
    });
    limit.start(limitMs);
    QElapsedTimer clock;
    clock.start();
    // Blocks until QCoreApplication::quit is called, either by the limit timer or by the code
    // under test.
    QCoreApplication::exec();
    *quitByItself = !limitHit;
    return clock.elapsed();
}

} // namespace

class TestApplication : public QObject {
    Q_OBJECT

private slots:
    // Every test starts from a reset IM double with login status 1, under which a room starts
    // inside openChatRoom; tests that need another status set it afterwards.
    void init()
    {
        imsdk_double::reset();
        imsdk_double::setLoginStatus(1);
    }

    void cleanup()
    {
        // The keys are copied first so that quitChatRoom can change chatRooms while the loop runs.
        const QStringList open = theApp()->chatRooms().keys();
        for (const QString& groupId : open)
            theApp()->quitChatRoom(groupId);
        // Flushing deferred deletes makes rooms closed here disappear before the next test counts
        // rooms or children.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Each test starts idle: the exit timer of the last close must not
        // end a later test's event loop.
        for (QTimer* timer : theApp()->findChildren<QTimer*>())
            timer->stop();
    }

    void twoOpensOfOneGroupMakeOneRoom()
    {
        QSignalSpy created(theApp(), &Application::chatRoomCreated);
        // Emitting the parent process's chatRoomOpen signal goes down the same path as a real open
        // request from the parent.
        emit theApp()->parentProcess().chatRoomOpen(QStringLiteral("g1"));
        QCOMPARE(created.count(), 1);
        ChatRoom* room = theApp()->chatRooms().value(QStringLiteral("g1"));
        QVERIFY(room);
        QCOMPARE(created.first().first().value<QObject*>(), room);

        QSignalSpy activated(room, &ChatRoom::activeWindow);
        // A second open of the same group must reuse the room: no new chatRoomCreated, one
        // activeWindow on the existing room, and still one entry.
        emit theApp()->parentProcess().chatRoomOpen(QStringLiteral("g1"));
        QCOMPARE(created.count(), 1);
        QCOMPARE(activated.count(), 1);
        QCOMPARE(theApp()->chatRooms().size(), 1);
    }

    void anEmptyGroupIdIsIgnored()
    {
        QSignalSpy created(theApp(), &Application::chatRoomCreated);
        // An empty id must neither create a room nor start the quit sequence.
        emit theApp()->parentProcess().chatRoomOpen(QString());
        QCOMPARE(created.count(), 0);
        QVERIFY(theApp()->chatRooms().isEmpty());
        QVERIFY(!theApp()->isQuitting());
    }

    void aRoomStartsAtOnceWhenLoggedIn()
    {
        ChatRoom* room = theApp()->openChatRoom(QStringLiteral("g1"));
        QVERIFY(room->isStarted());
        // Not waiting on the login: a later login outcome does not reach it.
        auto* login = theApp()->findChild<ChatRoomLogin*>();
        QVERIFY(login);
        QSignalSpy errors(room, &ChatRoom::showErrorMsg);
        emit login->imLoginFinished(2, 6014, QStringLiteral("im sdk error"));
        QCOMPARE(errors.count(), 0);
    }

    void aRoomWaitsForALoginUnderWay()
    {
        // Status 2 counts as a login under way: both rooms are created unstarted and wait for
        // imLoginFinished.
        imsdk_double::setLoginStatus(2);
        ChatRoom* first = theApp()->openChatRoom(QStringLiteral("g1"));
        ChatRoom* second = theApp()->openChatRoom(QStringLiteral("g2"));
        QVERIFY(!first->isStarted());
        QVERIFY(!second->isStarted());

        auto* login = theApp()->findChild<ChatRoomLogin*>();
        // With code 0 both waiting rooms start, even though the text argument reads like an error.
        emit login->imLoginFinished(2, 0, QStringLiteral("im sdk error"));
        QVERIFY(first->isStarted());
        QVERIFY(second->isStarted());
    }

    void roomsOpenedWhileLoggedOutShareOneLogin()
    {
        // Status 3 is logged out, so the first open fetches a signature over HTTP and calls
        // TIMLogin itself.
        imsdk_double::setLoginStatus(3);
        FakeHttpServer api;
        QTemporaryDir environment;
        QVERIFY(api.installEnvironment(environment));
        // The fake API answers each request with this signature; the short token supplies the uid
        // and a token valid for one hour.
        api.reply(R"({"error":0,"msg":"","data":{"userId":"100001","sig":"jwt-abc"}})");
        VelmoShortToken::instance()->set(
            {{"token", "short-token"}, {"uid", "100001"}, {"expire", QDateTime::currentSecsSinceEpoch() + 3600}});

        ChatRoom* first = theApp()->openChatRoom(QStringLiteral("g1"));
        // QTRY_ is needed because the signature request is asynchronous and TIMLogin comes only
        // after its reply.
        QTRY_COMPARE(imsdk_double::callsOf(QStringLiteral("TIMLogin")).size(), 1);
        // The second room finds the login under way and only waits.
        imsdk_double::setLoginStatus(2);
        ChatRoom* second = theApp()->openChatRoom(QStringLiteral("g2"));
        // The 50 ms gives any second HTTP request time to appear; exactly one request shows that
        // the second room did not start its own login.
        QTest::qWait(50);
        QCOMPARE(api.requests.size(), 1);
        QVERIFY(!first->isStarted());
        QVERIFY(!second->isStarted());

        // Completing the recorded TIMLogin with code 0 starts both rooms at once, as the checks
        // that follow without QTRY rely on.
        imsdk_double::complete(imsdk_double::lastCall(QStringLiteral("TIMLogin")), 0);
        QVERIFY(first->isStarted());
        QVERIFY(second->isStarted());
    }

    // A reconnect refused for an expired signature (network code 6206, heard
    // by every room): one fresh signature, one login, and every room starts
    // again (joins again) once it succeeds.
    void aRefusedSignatureLogsInAgainAndRestartsTheRooms()
    {
        FakeHttpServer api;
        QTemporaryDir environment;
        QVERIFY(api.installEnvironment(environment));
        api.reply(R"({"error":0,"msg":"","data":{"userId":"100001","sig":"jwt-fresh"}})");
        VelmoShortToken::instance()->set(
            {{"token", "short-token"}, {"uid", "100001"}, {"expire", QDateTime::currentSecsSinceEpoch() + 3600}});
        ChatRoom* first = theApp()->openChatRoom(QStringLiteral("g1"));
        ChatRoom* second = theApp()->openChatRoom(QStringLiteral("g2"));
        QVERIFY(first->isStarted() && second->isStarted());
        // Counted before the refusal so that the last check can expect exactly one more join per
        // room.
        const int joinsBefore = imsdk_double::callsOf(QStringLiteral("TIMGroupJoin")).size();

        // The IM layer's listeners, as the program's start-up registers them.
        im_sdk::init(1, environment.filePath("im"), environment.filePath("im"));
        imsdk_double::setLoginStatus(3);
        QVERIFY(imsdk_double::fireNetworkStatus(3, 6206, "user signature refused"));
        QTRY_COMPARE(imsdk_double::callsOf(QStringLiteral("TIMLogin")).size(), 1);
        // Counting again after 50 ms more checks that the refusal, heard by every room, still led
        // to a single login.
        QTest::qWait(50);
        QCOMPARE(imsdk_double::callsOf(QStringLiteral("TIMLogin")).size(), 1);
        // args.value(1) is the signature given to TIMLogin; it must be the fresh one from the fake
        // API.
        QCOMPARE(imsdk_double::lastCall(QStringLiteral("TIMLogin")).args.value(1), QStringLiteral("jwt-fresh"));

        imsdk_double::complete(imsdk_double::lastCall(QStringLiteral("TIMLogin")), 0);
        // joinsBefore + 2: each of the two rooms joins its group once more after the new login.
        QTRY_COMPARE(imsdk_double::callsOf(QStringLiteral("TIMGroupJoin")).size(), joinsBefore + 2);
    }

    void anEmptyTokenStillStartsALogin()
    {
        imsdk_double::setLoginStatus(3);
        FakeHttpServer api;
        QTemporaryDir environment;
        QVERIFY(api.installEnvironment(environment));
        // The API refuses with error 2001; the room must show this as "missing token, code: 2001".
        api.reply(R"({"error":2001,"msg":"missing token","data":null})");
        VelmoShortToken::instance()->clear();

        ChatRoom* room = theApp()->openChatRoom(QStringLiteral("g1"));
        QSignalSpy errors(room, &ChatRoom::showErrorMsg);
        // wait blocks until the asynchronous login reports its error, up to QSignalSpy's default
        // timeout.
        QVERIFY(errors.wait());
        QCOMPARE(errors.first().first().toString(), QStringLiteral("missing token, code: 2001"));
        QCOMPARE(api.requests.size(), 1);
        // The cleared token is still sent: the single request carries exactly one token parameter,
        // and it is empty.
        QCOMPARE(api.requests.first().values(QStringLiteral("token")), QStringList({QString()}));
    }

    void aFailedLoginIsShownInEveryWaitingRoom()
    {
        imsdk_double::setLoginStatus(2);
        ChatRoom* room = theApp()->openChatRoom(QStringLiteral("g1"));
        QSignalSpy errors(room, &ChatRoom::showErrorMsg);
        auto* login = theApp()->findChild<ChatRoomLogin*>();
        // The failure with code 99 reaches the waiting room as "<text>, code: <code>", and the
        // room stays unstarted.
        emit login->imLoginFinished(1, 99, QStringLiteral("Connection refused"));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), QStringLiteral("Connection refused, code: 99"));
        QVERIFY(!room->isStarted());
    }

    void quitClosesEveryRoomAndExitsASecondLater()
    {
        QList<QPointer<ChatRoom>> rooms;
        for (const char* id : {"g3", "g1", "g2"})
            rooms << theApp()->openChatRoom(QString::fromLatin1(id));

        // Emitted from a zero-delay timer, so appQuit arrives only after runUntilQuit's event loop
        // is running and the application's own exit can end it.
        QTimer::singleShot(0, [] { emit theApp()->parentProcess().appQuit(); });
        bool quitByItself = false;
        const qint64 ran = runUntilQuit(5000, &quitByItself);

        QVERIFY(quitByItself);
        qInfo("quit %lld ms after the parent asked", ran);
        // At least 950 ms: the exit comes about a second after the request, with 50 ms allowed for
        // timer slack.
        QVERIFY2(ran >= 950, qPrintable(QString::number(ran)));
        QVERIFY(theApp()->chatRooms().isEmpty());
        // The rooms are deleted later; flushing deferred deletes lets each QPointer turn null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const auto& room : rooms)
            QVERIFY(room.isNull());
    }

    void quitWithNoRoomDoesNothing()
    {
        // With no room open, appQuit starts no exit, so isQuitting stays false and no event loop
        // is needed.
        emit theApp()->parentProcess().appQuit();
        QVERIFY(!theApp()->isQuitting());
    }

    void anOpenWithinTheSecondCancelsTheExit()
    {
        theApp()->openChatRoom(QStringLiteral("g1"));
        // Closing the only room at 0 ms starts the one-second exit; the open at 500 ms must cancel
        // it.
        QTimer::singleShot(0, [] { theApp()->quitChatRoom(QStringLiteral("g1")); });
        QTimer::singleShot(500, [] { emit theApp()->parentProcess().chatRoomOpen(QStringLiteral("g2")); });
        // Starts true so that only runUntilQuit can clear it; the 2500 ms limit, not the
        // application, must end the loop.
        bool quitByItself = true;
        runUntilQuit(2500, &quitByItself);
        QVERIFY(!quitByItself);
        QVERIFY(theApp()->chatRooms().contains(QStringLiteral("g2")));
        QVERIFY(!theApp()->isQuitting());
    }

    void closingAnUnknownGroupChangesNothing()
    {
        theApp()->openChatRoom(QStringLiteral("g1"));
        // An id with no room is ignored: the count stays at one and no exit starts.
        theApp()->quitChatRoom(QStringLiteral("nope"));
        QCOMPARE(theApp()->chatRooms().size(), 1);
        QVERIFY(!theApp()->isQuitting());
    }

    // Pictures named by members load through the window's engine: a server
    // on the reader's own machine that the environment does not name is
    // never asked, whatever the scheme.
    void scriptGarbageIsCollectedOnceTheRoomsAreQuiet()
    {
        // Held by nothing but the engine, as a row's wrappers are once the
        // row is gone; the engine alone would keep it until it next needs
        // memory.
        QPointer<QObject> garbage = new QObject;
        // newQObject wraps a parentless object with JavaScript ownership, so an engine garbage
        // collection may delete it.
        theApp()->qmlEngine().newQObject(garbage.data());
        QVERIFY(garbage);
        theApp()->openChatRoom(QStringLiteral("g1"));
        // Once the room goes quiet for HeapTrimmer::kDefaultQuietMs a collection must happen; the
        // extra 3000 ms allows for the collection and for event delivery.
        QTRY_VERIFY_WITH_TIMEOUT(garbage.isNull(), HeapTrimmer::kDefaultQuietMs + 3000);
    }

    void theWindowsNetworkRefusesLocalServers_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("http") << "http";
        QTest::newRow("https") << "https";
    }

    void theWindowsNetworkRefusesLocalServers()
    {
        QFETCH(QString, scheme);
        FakeHttpServer local;
        local.reply("GIF89a");
        QNetworkAccessManager* network = theApp()->qmlEngine().networkAccessManager();
        QVERIFY(network);
        const QUrl url(scheme + "://127.0.0.1:" + QString::number(local.serverPort()) + "/avatar.gif");
        // get hands the reply to the caller, and unique_ptr deletes it when the test ends.
        std::unique_ptr<QNetworkReply> reply(network->get(QNetworkRequest(url)));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
        QVERIFY(reply->error() != QNetworkReply::NoError);
        // An error alone is not enough, since https against a plain server fails in any case; the
        // server must also have recorded no request.
        QVERIFY(local.requests.isEmpty());
    }

    void requestsToTheParentStartItWithOneArgument_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        // Each row gives the request name, the value passed to it, and the single argument the
        // parent must receive; an empty room id still yields "--roomid=".
        QTest::newRow("empty room id") << "openLiveRoom" << "" << "--roomid=";
        QTest::newRow("room id") << "openLiveRoom" << "20001" << "--roomid=20001";
        QTest::newRow("login window") << "showLoginWindow" << "" << "--show-login";
        // A value containing a space must arrive as one argument.
        QTest::newRow("web page") << "openClientWeb" << "https://velmo.localhost/bind phone"
                                  << "--web-url=https://velmo.localhost/bind phone";
    }

    void requestsToTheParentStartItWithOneArgument()
    {
        QFETCH(QString, request);
        QFETCH(QString, value);
        QFETCH(QString, expected);

        // The parent is found next to the chat room's folder, so run a copy of
        // this program from <tmp>/chatroom with a recording parent in <tmp>.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("chatroom")));
        // The harness is this test binary, copied, so that main's VELMO_APP_HARNESS branch runs
        // instead of the tests.
        const QString copy = dir.path() + QStringLiteral("/chatroom/harness");
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        // The owner's execute bit is set so that the copy can be started.
        QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOwner);

        const QString record = dir.path() + QStringLiteral("/record.txt");
        QFile parent(dir.path() + QStringLiteral("/VelmoLive"));
        QVERIFY(parent.open(QIODevice::WriteOnly));
        // The fake parent writes the argument count and then each argument on its own line to
        // record.tmp, then renames the file to record.txt, so the test never reads a half-written
        // record.
        parent.write("#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"$(dirname \"$0\")/record.tmp\"\n"
                     "mv \"$(dirname \"$0\")/record.tmp\" \"$(dirname \"$0\")/record.txt\"\n");
        parent.close();
        parent.setPermissions(parent.permissions() | QFileDevice::ExeOwner);

        QProcess harness;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The request and its value reach the copy through the environment, so nothing extra is
        // put on its command line.
        env.insert(QStringLiteral("VELMO_APP_HARNESS"), request);
        env.insert(QStringLiteral("VELMO_APP_HARNESS_VALUE"), value);
        harness.setProcessEnvironment(env);
        // Started with no arguments, so any argument in the record came from the request itself.
        harness.start(copy, QStringList());
        QVERIFY(harness.waitForFinished(30000));
        QCOMPARE(harness.exitCode(), 0);

        // The record may appear after the harness has exited, so its existence is polled for up to
        // 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        QFile recorded(record);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(recorded.readAll()).split('\n', Qt::SkipEmptyParts);
        // Exactly two lines are expected: the count "1" and the single argument, for example
        // "--roomid=20001".
        QCOMPARE(lines, QStringList({QStringLiteral("1"), expected}));
    }
};

// A copy of this program run with VELMO_APP_HARNESS makes one request to the
// parent and exits; otherwise it runs the tests.
static int runHarness(const QString& request, const QString& value)
{
    // Runs inside the copied program, where main has already built the Application.
    Application* app = theApp();
    // An unknown request name returns 2, which the parent test sees as a non-zero exit code.
    if (request == QLatin1String("openLiveRoom"))
        app->openLiveRoom(value);
    else if (request == QLatin1String("showLoginWindow"))
        app->showLoginWindow();
    else if (request == QLatin1String("openClientWeb"))
        app->openClientWeb(value);
    else
        return 2;
    // 0 comes right after the request call; this code does not wait for the parent program.
    return 0;
}

int main(int argc, char** argv)
{
    // Built before both branches, so the harness and the tests can each reach it through
    // QCoreApplication::instance.
    Application app(argc, argv);
    const QString harness = qEnvironmentVariable("VELMO_APP_HARNESS");
    // Any non-empty VELMO_APP_HARNESS selects harness mode, and then QTest never runs.
    if (!harness.isEmpty())
        return runHarness(harness, qEnvironmentVariable("VELMO_APP_HARNESS_VALUE"));
    TestApplication tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_application.moc"
