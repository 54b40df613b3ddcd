// The pace of a group on the real stack: the slow mode an owner or an
// administrator sets through the platform service holds a member's account
// on the IM server, whatever connection it sends from, and the flood shield
// refuses a member's burst and repeated text with a clear error. Owners and
// administrators are never held. A refused message reaches nobody.
#include "im_test_user.h"
#include "platform_call.h"
#include "stack_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTest>

#include <map>
#include <memory>

namespace {

const quint64 kAppId = StackFixture::kAppId;
// Slow mode is tried in the fans' group, the flood shield in the night radio
// group, so that neither rule's recent sends hold a member in the other's test.
const QString kSlowGroup = QStringLiteral("10001");
const QString kFloodGroup = QStringLiteral("10002");
// Flood shield of the test's IM server: 5 messages of one member in 10 s.
const int kFloodCount = 5;
const QMap<QString, QString> kUids{{"anchor", "100001"}, {"moderator", "100002"}, {"viewer", "100003"},
                                   {"guest", "100004"}, {"host2", "100005"}};
// The library's codes for a send the group's pace refused.
const int kSlowModeCode = 10024;
const int kFloodCode = 10025;
const int kRepeatedCode = 10026;

} // namespace

class TestStackPace : public QObject
{
    Q_OBJECT

private:
    StackFixture stack;
    std::map<QString, std::unique_ptr<ImTestUser>> members;
    int devices = 0;
    int said = 0;

    QString sig(const QString& name)
    {
        return PlatformCall(ApiUserSig).call(true, {}, stack.token(name)).data.toObject().value("sig").toString();
    }

    // A new IM client of the member's account, logged in and in both groups.
    std::unique_ptr<ImTestUser> device(const QString& name)
    {
        auto user = std::make_unique<ImTestUser>(kAppId, stack.dir.filePath(QString("im/%1-%2").arg(name).arg(++devices)));
        user->client.setRequestTimeoutMs(8000);
        if (user->login(kUids.value(name), sig(name)).code != 0 || user->join(kSlowGroup).code != 0
            || user->join(kFloodGroup).code != 0)
            return nullptr;
        return user;
    }

    ImTestUser* member(const QString& name)
    {
        auto& slot = members[name];
        if (!slot)
            slot = device(name);
        return slot.get();
    }

    QString fresh(const QString& name) { return QString("line %1 of %2").arg(++said).arg(name); }

    PlatformCall::Reply setSlowMode(const QString& caller, int seconds)
    {
        return PlatformCall(ApiSlowMode).call(true, {{"groupId", kSlowGroup}, {"seconds", QString::number(seconds)}},
                                              stack.token(caller));
    }

    // The room passes messages on in order: once a later message of an
    // exempt sender has reached the watcher, a refused one would have too.
    bool reachedNobody(const QString& group, const QString& refused, const QString& exempt, const QString& watcher)
    {
        const QString sentinel = fresh(exempt);
        if (member(exempt)->sendText(group, sentinel).code != 0 || member(watcher)->waitForText(sentinel).isEmpty())
            return false;
        return member(watcher)->waitForText(refused, 0).isEmpty();
    }

    static int retrySeconds(const ImTestUser::Result& r)
    {
        return r.object().value("message_retry_after").toInt(-1);
    }

private slots:
    void initTestCase()
    {
        stack.imOptions.floodCount = kFloodCount;
        stack.imOptions.repeatWindowSeconds = 30;
        QVERIFY2(stack.start(), qPrintable(stack.errorString()));
        for (const QString name : {"anchor", "moderator", "viewer", "guest", "host2"})
            QVERIFY2(member(name), qPrintable(name + " could not log in and join"));
    }

    void cleanupTestCase()
    {
        members.clear();
        stack.stop();
    }

    // A member may not send again within the slow mode, however it comes back.
    void slowModeHoldsTheAccount_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("how");
        QTest::newRow("on the same connection") << "viewer" << "same";
        QTest::newRow("after logging in again") << "guest" << "again";
        QTest::newRow("from a second device (the server keeps one session)") << "host2" << "second";
    }

    void slowModeHoldsTheAccount()
    {
        QFETCH(QString, name);
        QFETCH(QString, how);
        QCOMPARE(setSlowMode("moderator", 30).error, 0);
        QCOMPARE(member(name)->sendText(kSlowGroup, fresh(name)).code, 0);
        std::unique_ptr<ImTestUser> other;
        ImTestUser* sender = member(name);
        if (how == "again") {
            members.erase(name);
            sender = member(name);
        } else if (how == "second") {
            other = device(name);
            sender = other.get();
        }
        QVERIFY(sender);
        const QString early = fresh(name);
        const ImTestUser::Result refused = sender->sendText(kSlowGroup, early);
        QCOMPARE(refused.code, kSlowModeCode);
        QVERIFY2(refused.desc.contains("30 s"), qPrintable(refused.desc));
        const int wait = retrySeconds(refused);
        QVERIFY2(wait >= 1 && wait <= 30, qPrintable(QString::number(wait)));
        QCOMPARE(refused.object().value("message_slow_mode_seconds").toInt(), 30);
        QVERIFY(reachedNobody(kSlowGroup, early, "moderator", "anchor"));
        // The second device replaced the first: later tests log in afresh.
        members.erase(name);
    }

    void ownersAndAdministratorsAreNotHeld()
    {
        QCOMPARE(setSlowMode("anchor", 60).error, 0);
        for (const QString name : {"anchor", "moderator", "anchor", "moderator"})
            QCOMPARE(member(name)->sendText(kSlowGroup, fresh(name)).code, 0);
    }

    // The wait the refusal names is the wait: the member speaks again after it.
    void memberSpeaksAgainAfterTheWait()
    {
        QCOMPARE(setSlowMode("anchor", 3).error, 0);
        // Tried a few times a second until the room lets it through.
        const auto sendWhenLetThrough = [this](ImTestUser::Result* last) {
            for (int i = 0; i < 60; ++i) {
                *last = member("viewer")->sendText(kSlowGroup, fresh("viewer"));
                if (last->code != kSlowModeCode)
                    return;
                QTest::qWait(250);
            }
        };
        ImTestUser::Result r;
        sendWhenLetThrough(&r);
        QCOMPARE(r.code, 0);
        QElapsedTimer sinceAccepted;
        sinceAccepted.start();
        r = member("viewer")->sendText(kSlowGroup, fresh("viewer"));
        QCOMPARE(r.code, kSlowModeCode);
        QVERIFY(retrySeconds(r) >= 1 && retrySeconds(r) <= 3);
        sendWhenLetThrough(&r);
        QCOMPARE(r.code, 0);
        QVERIFY2(sinceAccepted.elapsed() >= 2500, qPrintable(QString::number(sinceAccepted.elapsed())));
    }

    void slowModeOffLetsMembersSpeak()
    {
        QCOMPARE(setSlowMode("moderator", 0).error, 0);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(member("guest")->sendText(kSlowGroup, fresh("guest")).code, 0);
    }

    // One message more than the count within the window is refused; a room
    // may have a count of its own; the room's owner is not held.
    void floodShield_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("roomCount");   // 0: the server's default
        QTest::addColumn<int>("accepted");    // -1: every one
        QTest::newRow("member, the default count") << "guest" << 0 << kFloodCount;
        QTest::newRow("member, the room's own count") << "moderator" << 2 << 2;
        QTest::newRow("the room's owner") << "host2" << 2 << -1;
    }

    void floodShield()
    {
        QFETCH(QString, name);
        QFETCH(int, roomCount);
        QFETCH(int, accepted);
        const auto set = stack.server->callApi("velmo_set_flood_count", {{"name", kFloodGroup},
                                                                         {"service", stack.server->mucDomain()},
                                                                         {"count", roomCount}});
        QVERIFY2(set.ok, qPrintable(set.error));
        const int tries = kFloodCount + 3;
        QString refusedText;
        ImTestUser::Result refused;
        int passed = 0;
        for (int i = 0; i < tries; ++i) {
            const QString text = fresh(name);
            const ImTestUser::Result r = member(name)->sendText(kFloodGroup, text);
            if (r.code == 0) {
                QVERIFY2(refusedText.isEmpty(), "a message passed after a refusal within the window");
                ++passed;
            } else if (refusedText.isEmpty()) {
                refusedText = text;
                refused = r;
            }
        }
        QCOMPARE(passed, accepted < 0 ? tries : accepted);
        if (accepted < 0)
            return;
        QCOMPARE(refused.code, kFloodCode);
        QVERIFY2(!refused.desc.isEmpty(), "a refusal without text");
        const int wait = retrySeconds(refused);
        QVERIFY2(wait >= 1 && wait <= 10, qPrintable(QString::number(wait)));
        QVERIFY(reachedNobody(kFloodGroup, refusedText, "host2", "viewer"));
    }

    void sameTextAgainRefused()
    {
        const QString text = fresh("anchor");
        const ImTestUser::Result first = member("anchor")->sendText(kFloodGroup, text);
        QCOMPARE(first.code, 0);
        const ImTestUser::Result again = member("anchor")->sendText(kFloodGroup, "  " + text);
        QCOMPARE(again.code, kRepeatedCode);
        QVERIFY2(!again.desc.isEmpty(), "a refusal without text");
        QCOMPARE(member("anchor")->sendText(kFloodGroup, fresh("anchor")).code, 0);
        QVERIFY(reachedNobody(kFloodGroup, "  " + text, "host2", "viewer"));
        // Two messages are the room's count now (the table above), yet
        // taking one's own message back is never held.
        QCOMPARE(member("anchor")->revoke(kFloodGroup, first.object()).code, 0);
        QVERIFY(QTest::qWaitFor([&] { return !member("viewer")->revokes.isEmpty(); }, 15000));
    }

    // The server log counts refusals, a line per room now and then, not one a message.
    void refusalsCountedInTheLog()
    {
        const auto set = stack.server->callApi("velmo_set_flood_count", {{"name", kFloodGroup},
                                                                         {"service", stack.server->mucDomain()},
                                                                         {"count", 1}});
        QVERIFY(set.ok);
        int refused = 0;
        for (int i = 0; i < 20; ++i)
            refused += member("guest")->sendText(kFloodGroup, fresh("guest")).code == kFloodCode ? 1 : 0;
        QVERIFY(refused >= 19);
        QFile log(stack.server->logFile());
        int lines = 0;
        QVERIFY(QTest::qWaitFor([&] {
            if (!log.open(QIODevice::ReadOnly))
                return false;
            lines = QString::fromUtf8(log.readAll()).count("mod_velmo_pace: " + kFloodGroup);
            log.close();
            return lines > 0;
        }, 10000));
        QVERIFY2(lines <= 3, qPrintable(QString::number(lines)));
    }
};

QTEST_GUILESS_MAIN(TestStackPace)
#include "tst_stack_pace.moc"
