// The IM service as a cluster under faults: two IM nodes and two platform
// service instances on one database, started by devstack/stack as separate
// processes. Node 1 is killed and started again, the archive is held on a
// lock, and the nodes stall (SIGSTOP) during an archive write and during a
// burst of many megabytes; the members of the group carry on.
#include "cluster_fixture.h"

#include <velmoclient/api_manager.h>

#include <QElapsedTimer>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QXmppDiscoveryIq.h>
#include <QXmppDiscoveryManager.h>
#include <QXmppMamManager.h>

#include <memory>
#include <vector>

namespace {

// The library's longest wait between reconnect rounds is a second; a
// kill is noticed at once (the connection closes), a login takes well under
// a second. What stays is room for a machine shared with other tests.
const int kFailoverMs = 10000;
// MUC status code: removed because of a system shutdown.
const int kSystemShutdown = 332;
// The IM server's database driver waits this long for the answer to a statement.
const int kDatabaseDriverWaitMs = 5000;
// Messages that have the room's database connections prepare their statements
// (a pool of five, taken in turn), and how often a write is held up at most.
const int kWarmUpWrites = 15;
const int kSleepRounds = 4;
// A burst for the members of a stalled node: 100 messages of 60 kB to each
// of three members there, 18 MB, where the connection between two nodes
// holds a few megabytes in the kernel's buffers and the VM's own 1 MB.
const int kBurstMessages = 100;
const int kBurstMessageBytes = 60000;

// The first column of the first row `sql` answers with `value` bound; -1 when it failed.
qint64 countOf(const QSqlDatabase& db, const QString& sql, const QString& value = {})
{
    QSqlQuery query(db);
    query.prepare(sql);
    if (!value.isNull())
        query.addBindValue(value);
    return query.exec() && query.next() ? query.value(0).toLongLong() : -1;
}

} // namespace

class TestClusterFaults : public ClusterFixture
{
    Q_OBJECT

private:
    // A standard XMPP client in the group, on node 2.
    std::unique_ptr<PlainDevice> plain;

private slots:
    // kill -9 of node 1, which runs the group's room: its member carries on
    // through node 2, every message it was told was sent is kept once, and a
    // take-back of a message the room accepted before the kill is still
    // honoured. The members on node 2 lose the room with the node and are
    // told so, as any client understands it; what one of them says right
    // after the kill is sent and reaches every member still there, live,
    // once and in order.
    void memberOfKilledNodeFailsOver()
    {
        ImTestUser* viewer = member("viewer");
        ImTestUser* guest = member("guest");
        ImTestUser* witness = member("moderator", 2);
        QVERIFY(witness);
        plain = plainDevice("anchor", 2, "plain");
        QVERIFY(plain);
        const QString before = nextText("guest");
        const auto beforeSent = guest->sendText(kGroup, before);
        QCOMPARE(beforeSent.code, 0);
        QVERIFY(!viewer->waitForText(before).isEmpty());
        QList<quint64> shownAsSent;
        QStringList texts;
        for (int i = 0; i < 3; ++i) {
            texts << nextText("viewer");
            const auto sent = viewer->sendText(kGroup, texts.last());
            QCOMPARE(sent.code, 0);
            shownAsSent << seqOf(sent.object());
        }
        const int statusesBefore = viewer->networkStatuses.size();
        const QStringList affiliations = stack.roomAffiliationsOf(1, kGroup);
        QVERIFY(affiliations.size() >= 3);

        QVERIFY(stack.killNode(1));
        QStringList rightAfterKill;
        for (int i = 0; i < 3; ++i) {
            rightAfterKill << nextText("guest");
            QCOMPARE(guest->sendText(kGroup, rightAfterKill.last()).code, 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(plain->selfPresence(QXmppPresence::Unavailable, kSystemShutdown), kFailoverMs);
        plain->client.disconnectFromServer();
        QTRY_VERIFY_WITH_TIMEOUT(viewer->networkStatuses.mid(statusesBefore).contains(1), kFailoverMs);
        QTRY_VERIFY_WITH_TIMEOUT(viewer->networkStatuses.last() == 0 && viewer->client.loginStatus() == 1,
                                 kFailoverMs);

        // Sent as soon as the library is back, before the group has let it in.
        texts << nextText("viewer");
        QCOMPARE(viewer->sendText(kGroup, texts.last()).code, 0);
        QVERIFY(!guest->waitForText(texts.last()).isEmpty());
        for (ImTestUser* survivor : {witness, viewer})
            QVERIFY(!survivor->waitForText(rightAfterKill.last()).isEmpty());
        QCOMPARE(guest->revoke(kGroup, beforeSent.object()).code, 0);
        QTRY_VERIFY_WITH_TIMEOUT(revoked(*viewer, seqOf(beforeSent.object())), 15000);

        const QMultiMap<quint64, QString> onSecond = history(guest);
        QCOMPARE(history(viewer), onSecond);
        for (const quint64 seq : shownAsSent)
            QCOMPARE(onSecond.values(seq).size(), 1);
        for (const QString& text : texts + rightAfterKill) {
            QVERIFY2(onSecond.keys(text).size() == 1, qPrintable(text));
            QVERIFY2(received(*guest, text) <= 1, qPrintable(text + " arrived twice"));
        }
        for (ImTestUser* survivor : {witness, viewer})
            QCOMPARE(receivedOf(*survivor, rightAfterKill), rightAfterKill);
        // The group, started again on node 2 from the shared storage, holds every affiliation it held.
        QCOMPARE(stack.roomAffiliationsOf(2, kGroup), affiliations);
    }

    void restartedNodeRejoinsTheCluster()
    {
        QVERIFY2(stack.up(), qPrintable(stack.errorString()));
        const QStringList both{"velmo1@localhost", "velmo2@localhost"};
        QTRY_COMPARE_WITH_TIMEOUT(stack.clusterOf(1), both, 15000);
        QCOMPARE(stack.clusterOf(2), both);
        // A member logging in now lands on node 1 again and reaches both.
        ImTestUser* anchor = member("anchor", 1);
        QVERIFY(anchor);
        const QString text = nextText("anchor");
        QCOMPARE(anchor->sendText(kGroup, text).code, 0);
        QVERIFY(!member("viewer")->waitForText(text).isEmpty());
        QVERIFY(!member("guest")->waitForText(text).isEmpty());
    }

    // A member's read of the group's archive waits on the database (held
    // here on a lock of the archive), and the room goes on meanwhile: it
    // answers another request while the read waits, and the read is
    // answered once the archive is free. After a node dies thousands of
    // members read what they missed at once, and a room that waited on each
    // read held up its messages to everyone.
    void roomGoesOnWhileAnArchiveReadWaits()
    {
        QSqlDatabase locker = stack.imDatabase("read-locker"), watcher = stack.imDatabase("read-watcher");
        QVERIFY2(locker.isOpen() && watcher.isOpen(), qPrintable(locker.lastError().text()));
        const auto reader = plainDevice("host2", 1, "reader");
        QVERIFY(reader);
        auto* archive = new QXmppMamManager;
        reader->client.addExtension(archive);
        auto* disco = reader->client.findExtension<QXmppDiscoveryManager>();
        QVERIFY(disco);
        QStringList readsAnswered;
        connect(archive, &QXmppMamManager::resultsRecieved, this,
                [&](const QString& queryId, const QXmppResultSetReply&, bool) { readsAnswered << queryId; });
        bool roomAnswered = false;
        connect(disco, &QXmppDiscoveryManager::infoReceived, this,
                [&](const QXmppDiscoveryIq& info) { roomAnswered = roomAnswered || info.from() == roomJid(); });

        QVERIFY(locker.transaction());
        auto unlock = qScopeGuard([&] { locker.rollback(); });
        QVERIFY(QSqlQuery(locker).exec("LOCK TABLE archive IN ACCESS EXCLUSIVE MODE"));
        QXmppResultSetQuery page;
        page.setMax(10);
        const QString read = archive->retrieveArchivedMessages(roomJid(), {}, {}, {}, {}, page);
        QTRY_VERIFY_WITH_TIMEOUT(countOf(watcher, "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'"
                                                  " AND query ILIKE '%FROM archive%'") >= 1, 10000);
        disco->requestInfo(roomJid());
        QTRY_VERIFY2_WITH_TIMEOUT(roomAnswered, "the room answered nothing while an archive read waited", 10000);
        QVERIFY(!readsAnswered.contains(read));
        unlock.dismiss();
        QVERIFY(locker.commit());
        QTRY_VERIFY_WITH_TIMEOUT(readsAnswered.contains(read), 10000);
    }

    // The room's node stops (SIGSTOP) while the archive write of a message
    // is under way and wakes with the write's answer overdue: its database
    // driver gives up on it, and the database then writes the row all the
    // same. A message the archive holds is told sent to its sender and
    // reaches the members; one it does not hold is told failed. The write is
    // held on a lock of the archive until the driver has given up (its log
    // says so), so that the answer comes after that; both nodes stop, as the
    // room may run on either. A node's database connection prepares the
    // statement on its first write, and a prepare held up this way fails
    // before anything is written: the room writes a few messages first, and
    // the fault comes again until a held-up write has been kept.
    void messageKeptWhileItsRoomSleepsReachesEveryone()
    {
        QSqlDatabase locker = stack.imDatabase("locker"), watcher = stack.imDatabase("watcher");
        QVERIFY2(locker.isOpen() && watcher.isOpen(), qPrintable(locker.lastError().text()));
        const auto sender = plainDevice("host2", 2, "sleeper");
        QVERIFY(sender);
        const QList<ImTestUser*> readers = readersOnBothNodes();
        const auto answerTo = [&](const QString& id) {
            return std::find_if(sender->messages.cbegin(), sender->messages.cend(),
                                [&](const QXmppMessage& m) { return m.id() == id; });
        };
        for (int i = 0; i < kWarmUpWrites; ++i) {
            const QString id = QString("warm-up-%1").arg(i);
            sender->say(id, nextText("host2"));
            QTRY_VERIFY(answerTo(id) != sender->messages.cend());
        }
        const auto resumeNodes = [this] {
            stack.resumeNode(1);
            stack.resumeNode(2);
        };
        // What the nodes logged when their database driver gave up waiting for an archive write.
        const auto writesGivenUp = [this] {
            int count = 0;
            for (const char* log : {"im-node1/log/ejabberd.log", "im-node2/log/ejabberd.log"}) {
                for (const QByteArray& line : readFile(stack.statePath(log)).split('\n'))
                    count += line.contains("{mod_mam_sql,") && line.contains("timed out");
            }
            return count;
        };
        bool keptWhileAsleep = false;
        for (int round = 0; round < kSleepRounds && !keptWhileAsleep; ++round) {
            const QString id = QString("asleep-%1").arg(round), text = nextText("host2");
            const int givenUpBefore = writesGivenUp();
            QVERIFY(locker.transaction());
            auto unlock = qScopeGuard([&] { locker.rollback(); });
            QVERIFY(QSqlQuery(locker).exec("LOCK TABLE archive IN SHARE MODE"));
            sender->say(id, text);
            QTRY_COMPARE_WITH_TIMEOUT(countOf(watcher, "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'"
                                                       " AND query LIKE 'INSERT INTO archive%'"), 1, 10000);
            QElapsedTimer asleep;
            asleep.start();
            auto wake = qScopeGuard(resumeNodes);
            QVERIFY(stack.pauseNode(1) && stack.pauseNode(2));
            // Asleep past the driver's wait for the write's answer.
            QTest::qWait(int(std::max<qint64>(0, kDatabaseDriverWaitMs + 1000 - asleep.elapsed())));
            wake.dismiss();
            resumeNodes();
            QTRY_VERIFY_WITH_TIMEOUT(writesGivenUp() > givenUpBefore, 10000);
            unlock.dismiss();
            QVERIFY(locker.commit());

            QTRY_VERIFY_WITH_TIMEOUT(answerTo(id) != sender->messages.cend(), 30000);
            QTRY_COMPARE(countOf(watcher, "SELECT count(*) FROM pg_stat_activity WHERE state <> 'idle'"
                                          " AND query LIKE 'INSERT INTO archive%'"), 0);
            keptWhileAsleep = countOf(watcher, "SELECT count(*) FROM archive WHERE txt = ?", text) == 1;
            const bool toldSent = answerTo(id)->type() == QXmppMessage::GroupChat;
            QVERIFY2(toldSent == keptWhileAsleep,
                     qPrintable(keptWhileAsleep ? "the archive holds the message, yet its sender was told: "
                                                      + answerTo(id)->error().text()
                                                : QString("told sent, yet not in the archive")));
            if (toldSent) {
                for (ImTestUser* reader : readers)
                    QVERIFY(!reader->waitForText(text).isEmpty());
            }
        }
        QVERIFY2(keptWhileAsleep, "no held-up write was kept");
    }

    // Node 1 stalls (SIGSTOP) for a few seconds while the room, on node 2
    // since node 1 was killed, passes on a burst of long messages: many
    // megabytes for the members on node 1, far more than the connection
    // between the nodes holds. Once node 1 wakes, each of its members has
    // every message, live and in order, without a reconnect. The burst comes
    // from the platform service's account, which no traffic or flood cap
    // holds back; the readers are standard clients (the library's sessions
    // of those members are let go), which take long texts.
    void burstReachesTheMembersOfAStalledNode()
    {
        std::vector<std::unique_ptr<PlainDevice>> readers;
        for (const char* name : {"viewer", "moderator", "guest"}) {
            readers.push_back(plainDevice(name, 1, "stalled"));
            QVERIFY2(readers.back(), name);
        }
        const PlainDevice::Account admin = adminAccount(2, "burst");
        PlainDevice sender(roomJid());
        QVERIFY(sender.join(admin, admin.user));
        const auto echoes = [&](const QStringList& texts) {
            return int(std::count_if(sender.messages.cbegin(), sender.messages.cend(), [&](const QXmppMessage& m) {
                return m.type() == QXmppMessage::GroupChat && texts.contains(m.body());
            }));
        };
        QStringList burst, numbers;
        for (int i = 0; i < kBurstMessages; ++i) {
            numbers << QString("burst %1").arg(i);
            burst << numbers.last() + ' ' + QString(kBurstMessageBytes, QChar('x'));
        }

        auto wake = qScopeGuard([this] { stack.resumeNode(1); });
        QVERIFY(stack.pauseNode(1));
        for (int i = 0; i < burst.size(); ++i)
            sender.say(QString("burst-%1").arg(i), burst.at(i));
        // The room has passed on the whole burst once its copies are back at its sender.
        QTRY_COMPARE_WITH_TIMEOUT(echoes(burst), burst.size(), 60000);
        wake.dismiss();
        QVERIFY(stack.resumeNode(1));

        const QString after = nextText("burst");
        sender.say("after-burst", after);
        for (const auto& reader : readers) {
            QTRY_VERIFY_WITH_TIMEOUT(std::any_of(reader->messages.cbegin(), reader->messages.cend(),
                                                 [&](const QXmppMessage& m) { return m.body() == after; }),
                                     30000);
            QStringList got;
            for (const QXmppMessage& m : reader->messages) {
                if (m.type() == QXmppMessage::GroupChat && burst.contains(m.body()))
                    got << m.body().section(' ', 0, 1);
            }
            QCOMPARE(got, numbers);
        }
    }
};

QTEST_GUILESS_MAIN(TestClusterFaults)
#include "tst_cluster_faults.moc"
