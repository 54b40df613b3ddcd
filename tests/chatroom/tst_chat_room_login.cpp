// The process-wide IM login: user signature from the platform API, then the
// IM library's login, reported through one signal.
#include "chatroom/chat_room_login.h"

#include <QSignalSpy>
#include <QtTest>
#include <fake_http_server.h>
#include <imsdk_double.h>

class TestChatRoomLogin : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        imsdk_double::reset();
        server.reset(new FakeHttpServer);
        QVERIFY(server->installEnvironment(environmentDir));
    }

    void aFailedSignatureRequestEndsTheAttempt_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("api error") << QByteArray(R"({"error":2001,"msg":"token expired","data":null})") << 2001
                                   << "token expired";
        QTest::newRow("not an object") << QByteArray("[1]") << -100 << "json not object";
    }

    void aFailedSignatureRequestEndsTheAttempt()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, code);
        QFETCH(QString, message);
        server->reply(reply);

        ChatRoomLogin login;
        QSignalSpy finished(&login, &ChatRoomLogin::imLoginFinished);
        login.login(QStringLiteral("short-token"));
        QVERIFY(finished.wait());
        QCOMPARE(finished.first(), QVariantList({1, code, message}));
        QVERIFY(imsdk_double::callsOf(QStringLiteral("TIMLogin")).isEmpty());
    }

    void theSignatureLogsTheImServiceIn()
    {
        server->reply(R"({"error":0,"msg":"","data":{"userId":"100001","sig":"jwt-abc"}})");
        ChatRoomLogin login;
        QSignalSpy finished(&login, &ChatRoomLogin::imLoginFinished);
        login.login(QStringLiteral("short-token"));

        QTRY_COMPARE(imsdk_double::callsOf(QStringLiteral("TIMLogin")).size(), 1);
        QCOMPARE(server->requests.first().values(QStringLiteral("token")), QStringList({"short-token"}));
        const imsdk_double::Call call = imsdk_double::lastCall(QStringLiteral("TIMLogin"));
        QCOMPARE(call.args.mid(0, 2), QStringList({"100001", "jwt-abc"}));
        QCOMPARE(finished.count(), 0);

        // Success and failure of the IM login alike end in one type-2 signal.
        imsdk_double::complete(call, 0);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first(), QVariantList({2, 0, QStringLiteral("im sdk error")}));
    }

    void aSecondAttemptReportsOnceAgain()
    {
        server->reply(R"({"error":0,"msg":"","data":{"userId":"100001","sig":"jwt-abc"}})");
        ChatRoomLogin login;
        QSignalSpy finished(&login, &ChatRoomLogin::imLoginFinished);
        for (int attempt = 1; attempt <= 2; ++attempt) {
            login.login(QStringLiteral("short-token"));
            QTRY_COMPARE(imsdk_double::callsOf(QStringLiteral("TIMLogin")).size(), attempt);
            imsdk_double::complete(imsdk_double::lastCall(QStringLiteral("TIMLogin")), 6014);
            QCOMPARE(finished.count(), attempt);
            QCOMPARE(finished.last(), QVariantList({2, 6014, QStringLiteral("im sdk error")}));
        }
    }

    void aLoginTheLibraryRefusesAtOnceIsReported()
    {
        server->reply(R"({"error":0,"msg":"","data":{"userId":"","sig":""}})");
        imsdk_double::setReturnCode(QStringLiteral("TIMLogin"), 6017);
        ChatRoomLogin login;
        QSignalSpy finished(&login, &ChatRoomLogin::imLoginFinished);
        login.login(QStringLiteral("short-token"));
        QVERIFY(finished.wait());
        QCOMPARE(finished.first(), QVariantList({2, 6017, QStringLiteral("im sdk error")}));
        imsdk_double::setReturnCode(QStringLiteral("TIMLogin"), 0);
    }

    void aLoginCompletingAfterTheObjectIsGoneReachesNothing()
    {
        server->reply(R"({"error":0,"msg":"","data":{"userId":"100001","sig":"jwt-abc"}})");
        auto* login = new ChatRoomLogin;
        login->login(QStringLiteral("short-token"));
        QTRY_COMPARE(imsdk_double::callsOf(QStringLiteral("TIMLogin")).size(), 1);
        delete login;
        // Under the address sanitizer a stale listener would be a use after free.
        imsdk_double::complete(imsdk_double::lastCall(QStringLiteral("TIMLogin")), 0);

        // A new login object registers itself again and hears its own result.
        ChatRoomLogin again;
        QSignalSpy finished(&again, &ChatRoomLogin::imLoginFinished);
        again.login(QStringLiteral("short-token"));
        QTRY_COMPARE(imsdk_double::callsOf(QStringLiteral("TIMLogin")).size(), 2);
        imsdk_double::complete(imsdk_double::lastCall(QStringLiteral("TIMLogin")), 0);
        QCOMPARE(finished.count(), 1);
    }

private:
    QTemporaryDir environmentDir;
    QScopedPointer<FakeHttpServer> server;
};

QTEST_GUILESS_MAIN(TestChatRoomLogin)
#include "tst_chat_room_login.moc"
