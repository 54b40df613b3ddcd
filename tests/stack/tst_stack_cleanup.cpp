// Taking back all of a member's recent messages in one request, on the real
// IM server: the rank rule is checked once, the messages are found in the
// room's archive, every member's client sees each of them taken back
// exactly once, and the group's moderation log tells who did it.
#include "im_test_user.h"
#include "platform_call.h"
#include "stack_fixture.h"

#include <velmoclient/moderation_api.h>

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
// Roles in group 10001: anchor owner, moderator administrator, the others members.
const QMap<QString, QString> kUids{{"anchor", "100001"}, {"moderator", "100002"}, {"viewer", "100003"},
                                   {"guest", "100004"}, {"host2", "100005"}};

int timesRevoked(const ImTestUser& user, quint64 seq)
{
    return int(std::count_if(user.revokes.cbegin(), user.revokes.cend(), [seq](const QJsonObject& locator) {
        return quint64(locator.value("message_locator_unique_id").toDouble()) == seq;
    }));
}

} // namespace

class TestStackCleanUp : public QObject
{
    Q_OBJECT

private:
    StackFixture stack;
    std::map<QString, std::unique_ptr<ImTestUser>> members;
    int said = 0;

    ImTestUser* member(const QString& name)
    {
        auto& slot = members[name];
        if (!slot) {
            const QString sig = PlatformCall(ApiUserSig).call(true, {}, stack.token(name)).data.toObject()
                                    .value("sig").toString();
            auto user = std::make_unique<ImTestUser>(kAppId, stack.dir.filePath("im/" + name));
            user->client.setRequestTimeoutMs(8000);
            if (user->login(kUids.value(name), sig).code != 0 || user->join(kGroup).code != 0)
                return nullptr;
            slot = std::move(user);
        }
        return slot.get();
    }

    // A fresh message of this member, once the watching member's client has it.
    QJsonObject say(const QString& name)
    {
        const QString text = QString("message %1 of %2").arg(++said).arg(name);
        const ImTestUser::Result sent = member(name)->sendText(kGroup, text);
        if (sent.code != 0 || member(kWatcher)->waitForText(text).isEmpty())
            return {};
        return sent.object();
    }
    static quint64 seqOf(const QJsonObject& message) { return quint64(message.value("message_seq").toDouble()); }

    PlatformCall::Reply cleanUp(const QString& caller, const QString& target, int within)
    {
        return PlatformCall(ApiCleanUp).call(
            true, {{"groupId", kGroup}, {"uid", kUids.value(target)}, {"within", QString::number(within)}},
            stack.token(caller));
    }

    PlatformCall::Reply log(const QString& caller, const PlatformCall::Params& paging = {})
    {
        PlatformCall::Params fields = paging;
        fields.insert(0, {"groupId", kGroup});
        return PlatformCall(ApiModerationLog).call(false, fields, stack.token(caller));
    }

    // The room delivers in order: once a later take-back has arrived at the
    // watcher, every take-back sent before it has arrived too.
    bool sentinelTakenBack()
    {
        const quint64 marker = seqOf(say("host2"));
        const PlatformCall::Reply reply = PlatformCall(ApiRecall).call(
            true, {{"groupId", kGroup}, {"uid", kUids.value("host2")}, {"msgSeq", QString::number(marker)}},
            stack.token("anchor"));
        return reply.error == 0
            && QTest::qWaitFor([&] { return timesRevoked(*member(kWatcher), marker) == 1; }, 15000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(stack.start(), qPrintable(stack.errorString()));
        for (const QString name : {"anchor", "moderator", "viewer", "host2", kWatcher})
            QVERIFY2(member(name), qPrintable(name + " could not log in and join"));
    }

    void cleanupTestCase()
    {
        members.clear();
        stack.stop();
    }

    void refused_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("within");
        QTest::addColumn<int>("error");
        QTest::newRow("member cleans up another member") << "host2" << "viewer" << 600 << 3003;
        QTest::newRow("member cleans up the administrator") << "viewer" << "moderator" << 3600 << 3003;
        QTest::newRow("administrator cleans up the owner") << "moderator" << "anchor" << 86400 << 3003;
        QTest::newRow("a window not offered") << "anchor" << "viewer" << 120 << 1001;
    }

    void refused()
    {
        QFETCH(QString, caller);
        QFETCH(QString, target);
        QFETCH(int, within);
        QFETCH(int, error);
        const QJsonObject message = say(target);
        QVERIFY(!message.isEmpty());
        const PlatformCall::Reply reply = cleanUp(caller, target, within);
        QCOMPARE(reply.error, error);
        QVERIFY(!reply.msg.isEmpty());
        QVERIFY(sentinelTakenBack());
        QCOMPARE(timesRevoked(*member(kWatcher), seqOf(message)), 0);
        // Taken back by its sender, so that later cases count only their own.
        QCOMPARE(member(target)->revoke(kGroup, message).code, 0);
        QVERIFY(QTest::qWaitFor([&] { return timesRevoked(*member(kWatcher), seqOf(message)) == 1; }, 15000));
    }

    void taken_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("within");
        QTest::newRow("administrator cleans up a member") << "moderator" << "viewer" << 600;
        QTest::newRow("owner cleans up the administrator") << "anchor" << "moderator" << 3600;
        QTest::newRow("administrator cleans up himself") << "moderator" << "moderator" << 86400;
    }

    // Each message is taken back once, however often the clean-up is asked for.
    void taken()
    {
        QFETCH(QString, caller);
        QFETCH(QString, target);
        QFETCH(int, within);
        QList<quint64> seqs;
        for (int i = 0; i < 3; ++i) {
            seqs << seqOf(say(target));
            QVERIFY(seqs.last() > 0);
        }
        // Taken back one by one already: neither counted nor taken back again.
        const PlatformCall::Reply single = PlatformCall(ApiRecall).call(
            true, {{"groupId", kGroup}, {"uid", kUids.value(target)}, {"msgSeq", QString::number(seqs[0])}},
            stack.token(caller));
        QCOMPARE(single.error, 0);
        QVERIFY(QTest::qWaitFor([&] { return timesRevoked(*member(kWatcher), seqs[0]) == 1; }, 15000));

        const PlatformCall::Reply first = cleanUp(caller, target, within);
        QCOMPARE(first.error, 0);
        QCOMPARE(first.data.toObject().value("count").toInt(), 2);
        for (quint64 seq : seqs)
            QVERIFY(QTest::qWaitFor([&] { return timesRevoked(*member(kWatcher), seq) == 1; }, 15000));
        // The sender's own client sees them taken back too.
        QVERIFY(QTest::qWaitFor([&] { return timesRevoked(*member(target), seqs[2]) == 1; }, 15000));

        const PlatformCall::Reply again = cleanUp(caller, target, within);
        QCOMPARE(again.error, 0);
        QCOMPARE(again.data.toObject().value("count").toInt(), 0);
        QVERIFY(sentinelTakenBack());
        for (quint64 seq : seqs)
            QCOMPARE(timesRevoked(*member(kWatcher), seq), 1);
    }

    void log_refused_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::newRow("member") << "viewer";
        QTest::newRow("another member") << "host2";
    }

    void log_refused()
    {
        QFETCH(QString, caller);
        const PlatformCall::Reply reply = log(caller);
        QCOMPARE(reply.error, 3003);
        QVERIFY(reply.data.isNull() || reply.data.toObject().value("items").toArray().isEmpty());
    }

    // Newest first, paged by the last id read, with the moderators' names.
    void log_pages()
    {
        const PlatformCall::Params mute{{"groupId", kGroup}, {"uid", kUids.value("viewer")}, {"duration", "600"},
                                        {"isGlobe", "0"}};
        QCOMPARE(PlatformCall(ApiSetBlack).call(true, mute, stack.token("moderator")).error, 0);
        QCOMPARE(cleanUp("moderator", "viewer", 600).error, 0);

        const PlatformCall::Reply newest = log("anchor", {{"count", "2"}});
        QCOMPARE(newest.error, 0);
        const QJsonArray items = newest.data.toObject().value("items").toArray();
        QCOMPARE(items.size(), 2);
        QVERIFY(newest.data.toObject().value("more").toBool());
        const QJsonObject cleanup = items[0].toObject(), muted = items[1].toObject();
        QCOMPARE(cleanup.value("action").toString(), QString("cleanup"));
        QCOMPARE(cleanup.value("actor").toString(), kUids.value("moderator"));
        QCOMPARE(cleanup.value("target").toString(), kUids.value("viewer"));
        QCOMPARE(cleanup.value("detail").toObject().value("within").toInt(), 600);
        QCOMPARE(cleanup.value("detail").toObject().value("count").toInt(), 0);
        QVERIFY(!cleanup.value("actorNickname").toString().isEmpty());
        QCOMPARE(muted.value("action").toString(), QString("mute"));
        QVERIFY(muted.value("detail").toObject().value("until").toDouble() > 0);

        // The next page starts below the last id read and holds the earlier steps.
        const QString last = QString::number(muted.value("id").toDouble(), 'f', 0);
        const PlatformCall::Reply older = log("moderator", {{"count", "50"}, {"before", last}});
        QCOMPARE(older.error, 0);
        const QJsonArray rest = older.data.toObject().value("items").toArray();
        QStringList actions;
        for (const QJsonValue& item : rest) {
            QVERIFY(item.toObject().value("id").toDouble() < muted.value("id").toDouble());
            actions << item.toObject().value("action").toString();
        }
        QVERIFY2(actions.contains("cleanup") && actions.contains("takeback"), qPrintable(actions.join(',')));
        QCOMPARE(log("anchor", {{"count", "51"}}).error, 1001);
    }

    // A member's older messages for the member card: standing ones only,
    // newest first, paged by the last id read; any member may read them.
    void member_messages_pages()
    {
        QList<QJsonObject> said;
        for (int i = 0; i < 3; ++i) {
            said << say("host2");
            QVERIFY(!said.last().isEmpty());
        }
        QCOMPARE(member("host2")->revoke(kGroup, said[1]).code, 0);
        QVERIFY(QTest::qWaitFor([&] { return timesRevoked(*member(kWatcher), seqOf(said[1])) == 1; }, 15000));

        const auto page = [this](const QString& before) {
            PlatformCall::Params fields{{"groupId", kGroup}, {"uid", kUids.value("host2")}, {"count", "1"}};
            if (!before.isEmpty())
                fields.append({"before", before});
            return PlatformCall(ApiMemberMessages).call(false, fields, stack.token("viewer"));
        };
        const PlatformCall::Reply newest = page({});
        QCOMPARE(newest.error, 0);
        const QJsonArray first = newest.data.toObject().value("items").toArray();
        QCOMPARE(first.size(), 1);
        QCOMPARE(first[0].toObject().value("msgSeq").toString(), QString::number(seqOf(said[2])));
        QVERIFY(first[0].toObject().value("text").toString().endsWith(" of host2"));
        QVERIFY(newest.data.toObject().value("more").toBool());
        // The taken-back one in between is left out.
        const QJsonArray second = page(QString::number(seqOf(said[2]))).data.toObject().value("items").toArray();
        QCOMPARE(second.size(), 1);
        QCOMPARE(second[0].toObject().value("msgSeq").toString(), QString::number(seqOf(said[0])));
    }
};

QTEST_GUILESS_MAIN(TestStackCleanUp)
#include "tst_stack_cleanup.moc"
