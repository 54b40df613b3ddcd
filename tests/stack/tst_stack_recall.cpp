// Taking a group message back on someone's behalf, on the real IM server:
// the service asks the room's archive who wrote the message and applies the
// rank rule to that sender, whatever sender its caller names.
#include "im_test_user.h"
#include "platform_call.h"
#include "stack_fixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <map>
#include <memory>

namespace {

const quint64 kAppId = StackFixture::kAppId;
const QString kGroup = QStringLiteral("10001");
// A member who only reads: every message and take-back of the tests reaches it.
const char kWatcher[] = "guest";
// Maps each test account to its IM user id. The refused rows write these ids out directly, so a
// change here must be mirrored there.
const QMap<QString, QString> kUids{{"anchor", "100001"}, {"moderator", "100002"}, {"viewer", "100003"},
                                   {"guest", "100004"}};

// Compares the take-back notices the member's client has received so far. The id arrives as a JSON
// number and is read through a double before the comparison.
bool revoked(const ImTestUser& user, quint64 seq)
{
    return std::any_of(user.revokes.cbegin(), user.revokes.cend(), [seq](const QJsonObject& locator) {
        return quint64(locator.value("message_locator_unique_id").toDouble()) == seq;
    });
}

} // namespace

class TestStackRecall : public QObject
{
    Q_OBJECT

private:
    StackFixture stack;
    // Members are created on first use and live until cleanupTestCase.
    std::map<QString, std::unique_ptr<ImTestUser>> members;
    // Numbers every message, so each text is unique and waitForText matches only this message.
    int said = 0;

    // The first request for a name fetches a signature with that account's token and then creates
    // the logged-in member. A null result leaves the slot empty, so the next call tries again.
    ImTestUser* member(const QString& name)
    {
        auto& slot = members[name];
        if (!slot) {
            const QString sig = PlatformCall(ApiUserSig).call(true, {}, stack.token(name)).data.toObject()
                                    .value("sig").toString();
            slot = ImTestUser::member(kAppId, stack.dir.filePath("im/" + name), kUids.value(name), sig, kGroup);
        }
        return slot.get();
    }

    // A fresh message of this member, once the watching member's client has it; its archive id.
    quint64 say(const QString& name)
    {
        // For example, the third message overall, sent by viewer, reads "message 3 of viewer".
        const QString text = QString("message %1 of %2").arg(++said).arg(name);
        const ImTestUser::Result sent = member(name)->sendText(kGroup, text);
        // Returns 0 when sending fails or when the watcher never sees the text. Every caller
        // treats 0 as failure. The later take-back checks read the watcher, so the message must
        // have reached it first.
        if (sent.code != 0 || member(kWatcher)->waitForText(text).isEmpty())
            return 0;
        return quint64(sent.object().value("message_seq").toDouble());
    }

    // The caller's token says who is asking. `namedUid` is the sender the caller claims, and it is
    // sent as given.
    PlatformCall::Reply recall(const QString& caller, const QString& namedUid, const QString& seq)
    {
        return PlatformCall(ApiRecall).call(true, {{"groupId", kGroup}, {"uid", namedUid}, {"msgSeq", seq}},
                                            stack.token(caller));
    }

    bool revokeArrives(quint64 seq)
    {
        // Polls the watcher for up to 15 seconds.
        return QTest::qWaitFor([&] { return revoked(*member(kWatcher), seq); }, 15000);
    }

private slots:
    void initTestCase()
    {
        // The stack must be running first, because member() needs its tokens and the signature
        // call.
        QVERIFY2(stack.start(), qPrintable(stack.errorString()));
        for (const QString name : {"anchor", "moderator", "viewer", kWatcher})
            QVERIFY2(member(name), qPrintable(name + " could not log in and join"));
    }

    void cleanupTestCase()
    {
        // The clients are destroyed while the servers are still running.
        members.clear();
        stack.stop();
    }

    void refused_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("writer");    // empty: no such message
        QTest::addColumn<QString>("namedUid");
        QTest::addColumn<int>("error");
        // The named uid is the caller's own, but the owner wrote the message, so the expected
        // refusal follows the real writer.
        QTest::newRow("administrator names himself for the owner's message") << "moderator" << "anchor" << "100002"
                                                                             << 3003;
        QTest::newRow("administrator names the owner") << "moderator" << "anchor" << "100001" << 3003;
        QTest::newRow("member names himself for the owner's message") << "viewer" << "anchor" << "100003" << 3003;
        // The administrator outranks the real writer, viewer, but names another uid (guest's), so
        // the error differs from the rank refusals.
        QTest::newRow("administrator names another member than the writer") << "moderator" << "viewer" << "100004"
                                                                            << 1001;
        QTest::newRow("no such message") << "moderator" << "" << "100003" << 3004;
    }

    void refused()
    {
        QFETCH(QString, caller);
        QFETCH(QString, writer);
        QFETCH(QString, namedUid);
        QFETCH(int, error);
        // When no writer is given, no message is sent and the fixed seq 12345 is used.
        const quint64 seq = writer.isEmpty() ? 0 : say(writer);
        QVERIFY(writer.isEmpty() || seq > 0);
        const QString seqText = writer.isEmpty() ? QString("12345") : QString::number(seq);
        const PlatformCall::Reply reply = recall(caller, namedUid, seqText);
        QCOMPARE(reply.error, error);
        QVERIFY(!reply.msg.isEmpty());
        if (writer.isEmpty())
            return;
        // The room delivers in order: once a later honest take-back has
        // arrived, a take-back of the refused message would have arrived too.
        const quint64 marker = say("viewer");
        QCOMPARE(recall("moderator", "100003", QString::number(marker)).error, 0);
        QVERIFY(revokeArrives(marker));
        // The marker's take-back has arrived, so if the refused message had been taken back, that
        // would show here too.
        QVERIFY(!revoked(*member(kWatcher), seq));
    }

    void taken_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("writer");
        QTest::newRow("administrator, a member's message") << "moderator" << "viewer";
        QTest::newRow("administrator, his own message") << "moderator" << "moderator";
        QTest::newRow("owner, the administrator's message") << "anchor" << "moderator";
        QTest::newRow("owner, his own message") << "anchor" << "anchor";
    }

    void taken()
    {
        QFETCH(QString, caller);
        QFETCH(QString, writer);
        const quint64 seq = say(writer);
        QVERIFY(seq > 0);
        // Counted before the call, so the check below demands exactly one new row.
        const qint64 recalls = stack.store->countRows("recalls");
        // Names the true writer's uid, so only the caller's rank decides the outcome.
        const PlatformCall::Reply reply = recall(caller, kUids.value(writer), QString::number(seq));
        QCOMPARE(reply.error, 0);
        QVERIFY(revokeArrives(seq));
        QCOMPARE(stack.store->countRows("recalls"), recalls + 1);
    }
};

QTEST_GUILESS_MAIN(TestStackRecall)
#include "tst_stack_recall.moc"
