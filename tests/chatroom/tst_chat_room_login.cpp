// The process-wide IM login: user signature from the platform API, then the
// IM library's login, reported through one signal.
#include "chatroom/chat_room_login.h"
#include "im/im_result_code.h"

#include <QElapsedTimer>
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

    // The platform service answers a storm of signature requests "busy"
    // (HTTP 503, Retry-After): the login asks again once that time has
    // passed and goes on, instead of failing in every waiting room.
    void aBusyServiceIsWaitedOut()
    {
        const int retryAfterSeconds = 1;
        QElapsedTimer sinceRefusal;
        qint64 askedAgainAfterMs = -1;
        server->setHandler([&](const RecordedRequest&) {
            CannedReply reply;
            if (!sinceRefusal.isValid()) {
                sinceRefusal.start();
                reply.status = 503;
                reply.body = R"({"error":5001,"msg":"busy","data":null})";
                reply.headers.append({QByteArray("Retry-After"), QByteArray::number(retryAfterSeconds)});
                return reply;
            }
            askedAgainAfterMs = sinceRefusal.elapsed();
            reply.body = R"({"error":0,"msg":"","data":{"userId":"100001","sig":"jwt-abc"}})";
            return reply;
        });
        ChatRoomLogin login;
        QSignalSpy finished(&login, &ChatRoomLogin::imLoginFinished);
        login.login(QStringLiteral("short-token"));

        QTRY_COMPARE_WITH_TIMEOUT(imsdk_double::callsOf(QStringLiteral("TIMLogin")).size(), 1, 15000);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(server->requests.size(), 2);
        QCOMPARE(server->requests.last().values(QStringLiteral("token")), QStringList({"short-token"}));
        QVERIFY2(askedAgainAfterMs >= retryAfterSeconds * 1000,
                 qPrintable(QString("asked again %1 ms after the refusal").arg(askedAgainAfterMs)));
        imsdk_double::complete(imsdk_double::lastCall(QStringLiteral("TIMLogin")), 0);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first(), QVariantList({2, 0, QStringLiteral("im sdk error")}));
    }

    // A service that stays busy is not asked for ever: after a bounded
    // number of refusals the rooms hear of the failure.
    void aServiceThatStaysBusyEndsTheAttempt()
    {
        server->setHandler([](const RecordedRequest&) {
            CannedReply reply;
            reply.status = 503;
            reply.body = R"({"error":5001,"msg":"busy","data":null})";
            reply.headers.append({QByteArray("Retry-After"), QByteArray("0")});
            return reply;
        });
        ChatRoomLogin login;
        QSignalSpy finished(&login, &ChatRoomLogin::imLoginFinished);
        login.login(QStringLiteral("short-token"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        QCOMPARE(finished.first().at(0).toInt(), 1);
        QVERIFY(server->requests.size() > 1);
        QVERIFY(imsdk_double::callsOf(QStringLiteral("TIMLogin")).isEmpty());
    }

    // A renewal after a refused reconnect that fails on the way (the
    // platform service answers 503 without a wait, or the fresh signature
    // is refused again) is tried again after a back-off, and the rooms hear
    // only of the login that succeeds.
    void aRenewalThatFailsOnTheWayIsTriedAgain_data()
    {
        QTest::addColumn<int>("serviceFailures");
        QTest::addColumn<int>("signatureRefusals");
        QTest::newRow("service unavailable") << 1 << 0;
        QTest::newRow("fresh signature refused again") << 0 << 1;
        QTest::newRow("both") << 1 << 1;
    }

    void aRenewalThatFailsOnTheWayIsTriedAgain()
    {
        QFETCH(int, serviceFailures);
        QFETCH(int, signatureRefusals);
        int failuresLeft = serviceFailures;
        server->setHandler([&](const RecordedRequest&) {
            CannedReply reply;
            if (failuresLeft-- > 0) {
                reply.status = 503;
                reply.body = "unavailable";
                return reply;
            }
            reply.body = R"({"error":0,"msg":"","data":{"userId":"100001","sig":"jwt-abc"}})";
            return reply;
        });
        ChatRoomLogin login;
        QSignalSpy finished(&login, &ChatRoomLogin::imLoginFinished);
        login.renew();
        for (int refusal = 1; refusal <= signatureRefusals; ++refusal) {
            QTRY_COMPARE_WITH_TIMEOUT(imsdk_double::callsOf(QStringLiteral("TIMLogin")).size(), refusal, 15000);
            imsdk_double::complete(imsdk_double::lastCall(QStringLiteral("TIMLogin")), im_sdk::ResultSignatureRefused);
        }
        QTRY_COMPARE_WITH_TIMEOUT(imsdk_double::callsOf(QStringLiteral("TIMLogin")).size(), signatureRefusals + 1,
                                  15000);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(server->requests.size(), serviceFailures + signatureRefusals + 1);
        imsdk_double::complete(imsdk_double::lastCall(QStringLiteral("TIMLogin")), 0);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first(), QVariantList({2, 0, QStringLiteral("im sdk error")}));
    }

    // The service refuses the short token itself: asking again cannot
    // mend that, so the renewal ends, the rooms hear of the failure and the
    // user is told that the login is over.
    void aRenewalRefusedForGoodEnds()
    {
        server->reply(R"({"error":2001,"msg":"token expired","data":null})");
        ChatRoomLogin login;
        QSignalSpy finished(&login, &ChatRoomLogin::imLoginFinished);
        QSignalSpy ended(&login, &ChatRoomLogin::renewalRefused);
        login.renew();
        QVERIFY(finished.wait());
        QCOMPARE(finished.first(), QVariantList({1, 2001, QStringLiteral("token expired")}));
        QCOMPARE(ended.count(), 1);
        QVERIFY(imsdk_double::callsOf(QStringLiteral("TIMLogin")).isEmpty());
        // Ended, not waiting: the next renewal asks at once.
        server->reply(R"({"error":0,"msg":"","data":{"userId":"100001","sig":"jwt-abc"}})");
        login.renew();
        QTRY_COMPARE(imsdk_double::callsOf(QStringLiteral("TIMLogin")).size(), 1);
        QCOMPARE(server->requests.size(), 2);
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
