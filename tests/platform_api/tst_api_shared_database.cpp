// Two service instances on one PostgreSQL database answer as one service:
// what one records, the other sees, and their sweeps do not repeat each
// other's work.
#include "api_test_env.h"
#include "mute_sweeper.h"
#include "seeder.h"

#include <QtTest>

#include <QJsonArray>
#include <QJsonObject>

#include <atomic>
#include <thread>

namespace {
// Uids of the seeded users that the tests act as and on.
const QString kOwner = "100001", kAdmin = "100002", kViewer = "100003", kGuest = "100004";
}

// One environment is shared by every test. It runs instance 0 and a second instance on the same
// PostgreSQL database.
class TestApiSharedDatabase : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void schemaCreatedByInstancesStartingTogether();
    void nonceUsedOnOneRefusedOnOther();
    void moderationSeenByOtherInstance();
    void concurrentSweepsLiftEachMuteOnce();
    void muteEndsOnceWithBothSweeping();

private:
    // Posts /group/black through the chosen instance. The "0" duration used below lifts a mute.
    ApiTestEnv::Reply black(int instance, const QString& by, const QString& uid, const QString& duration);
    QJsonArray blackList(int instance);

    std::unique_ptr<ApiTestEnv> env_;
    // Index of the second instance, returned by addInstance; it stays -1 until initTestCase runs.
    int second_ = -1;
    QMap<QString, QString> tokens_;
};

void TestApiSharedDatabase::initTestCase()
{
    env_ = std::make_unique<ApiTestEnv>(ApiTestEnv::Database::Postgres);
    QVERIFY2(env_->ok(), qPrintable(env_->error()));
    second_ = env_->addInstance();
    QVERIFY(second_ > 0);
    const QMap<QString, QString> names = {{kOwner, "anchor"}, {kAdmin, "moderator"}, {kViewer, "viewer"},
                                          {kGuest, "guest"}};
    for (auto it = names.begin(); it != names.end(); ++it) {
        tokens_[it.key()] = env_->tokenFor(it.value());
        QVERIFY(!tokens_[it.key()].isEmpty());
    }
}

// Roles and mutes are reset straight in the store before each test, so a test does not depend on
// what an earlier one changed. The IM recorder is cleared as well, so call and tip counts start at
// zero.
void TestApiSharedDatabase::init()
{
    ApiStore& store = env_->store();
    for (const QString& uid : {kViewer, kGuest})
        store.setRole("10001", uid.toLongLong(), 1);
    store.setRole("10001", kAdmin.toLongLong(), 2);
    for (const QString& uid : {kOwner, kAdmin, kViewer, kGuest})
        store.removeMute("10001", uid.toLongLong());
    env_->useInstance(0);
    env_->im().reset();
}

void TestApiSharedDatabase::cleanupTestCase()
{
    env_.reset();
}

ApiTestEnv::Reply TestApiSharedDatabase::black(int instance, const QString& by, const QString& uid,
                                               const QString& duration)
{
    // useInstance changes which instance later env_ calls reach. black and blackList both switch
    // it, so a caller that posts directly afterwards selects an instance again.
    env_->useInstance(instance);
    return env_->post("/group/black", {{"groupId", "10001"}, {"uid", uid}, {"duration", duration}, {"isGlobe", "0"}},
                      tokens_.value(by));
}

QJsonArray TestApiSharedDatabase::blackList(int instance)
{
    env_->useInstance(instance);
    return env_->get("/group/blacklist", {{"groupId", "10001"}}, tokens_.value(kAdmin)).data.toArray();
}

// Instances started together on an empty database all create the schema;
// none fails on another's half-made tables.
void TestApiSharedDatabase::schemaCreatedByInstancesStartingTogether()
{
    // The schema is created on a fresh database, so none of its tables exist yet.
    const QString url = env_->postgres()->createDatabase("fresh_start");
    QVERIFY2(!url.isEmpty(), qPrintable(env_->postgres()->error()));
    constexpr int kInstances = 4;
    std::atomic<int> ready{0}, failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kInstances; ++i)
        threads.emplace_back([&] {
            ApiStore store(url);
            // A barrier: each thread opens its store and then spins until all four are ready, so
            // the createSchema calls start nearly together.
            ++ready;
            while (ready < kInstances)
                std::this_thread::yield();
            try {
                // Exceptions are counted here, because one that escaped the thread function would
                // call std::terminate.
                store.createSchema();
            } catch (const std::exception& e) {
                qWarning("createSchema: %s", e.what());
                ++failures;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(failures.load(), 0);
    ApiStore store(url);
    const QTemporaryDir state;
    QVERIFY(!Seeder(store).seed(state.path()).isEmpty());
    // Seeding must succeed on the schema built by the race, and it gives 100001 role 3 in group
    // 10001.
    QCOMPARE(store.roleOf("10001", 100001), 3);
}

void TestApiSharedDatabase::nonceUsedOnOneRefusedOnOther()
{
    ApiTestEnv::Signing signing;
    // A millisecond timestamp makes the nonce differ from one run to the next.
    signing.nonce = "shared-" + QString::number(QDateTime::currentMSecsSinceEpoch());
    env_->useInstance(0);
    QCOMPARE(env_->post("/im/usersig", {}, tokens_.value(kViewer), signing).error, 0);
    env_->useInstance(second_);
    const ApiTestEnv::Reply replay = env_->post("/im/usersig", {}, tokens_.value(kViewer), signing);
    // The nonce recorded through instance 0 is refused through the second instance with 2004, and
    // no signature is sent in the body.
    QCOMPARE(replay.error, 2004);
    QVERIFY(!replay.body.contains("\"sig\""));
    // The same nonce stays free for another user.
    QCOMPARE(env_->post("/im/usersig", {}, tokens_.value(kGuest), signing).error, 0);
}

void TestApiSharedDatabase::moderationSeenByOtherInstance()
{
    // A role given through one instance is a right on the other.
    env_->useInstance(0);
    QCOMPARE(env_->post("/group/admin", {{"groupId", "10001"}, {"uid", kViewer}, {"type", "1"}}, tokens_.value(kOwner))
                 .error,
             0);
    // The expiry must fall between before + 600 and before + 602, which allows two seconds for the
    // request.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(black(second_, kViewer, kGuest, "600").error, 0);

    const QJsonArray list = blackList(0);
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0).toObject().value("account").toString(), kGuest);
    const qint64 expire = qint64(list.at(0).toObject().value("expire").toDouble());
    QVERIFY(expire >= before + 600 && expire <= before + 602);
    env_->useInstance(0);
    // The muted guest asks instance 0 for its own mute time and must get the same expiry that the
    // list shows.
    QCOMPARE(qint64(env_->post("/group/shuttime", {{"groupId", "10001"}, {"uid", kGuest}}, tokens_.value(kGuest))
                        .data.toDouble()),
             expire);

    // Lifted through the first, gone on the second; demoted on the second,
    // refused on the first.
    QCOMPARE(black(0, kAdmin, kGuest, "0").error, 0);
    QVERIFY(blackList(second_).isEmpty());
    env_->useInstance(second_);
    QCOMPARE(env_->post("/group/admin", {{"groupId", "10001"}, {"uid", kViewer}, {"type", "2"}}, tokens_.value(kOwner))
                 .error,
             0);
    // The demotion made through the second instance must already hold on instance 0: the viewer is
    // refused there with 3003.
    QCOMPARE(black(0, kViewer, kGuest, "600").error, 3003);
}

// Both instances, their background sweepers and two extra rounds race over
// the same expired mutes: each is lifted on the IM server once, with one tip.
void TestApiSharedDatabase::concurrentSweepsLiftEachMuteOnce()
{
    // 30 mutes in group 10002 for uids 200000 to 200029, each of which expired one second ago.
    constexpr int kMutes = 30;
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    std::vector<std::thread> sweeps;
    std::atomic<int> lifted{0};
    for (int instance : {0, second_})
        sweeps.emplace_back([&, instance] {
            // Each sweeper uses its own instance's store but the shared IM recorder. Each thread
            // runs 20 rounds of sweepOnce.
            MuteSweeper sweeper(env_->store(instance), env_->im(), std::chrono::hours(1));
            for (int round = 0; round < 20; ++round)
                lifted += sweeper.sweepOnce(QDateTime::currentMSecsSinceEpoch());
        });
    // The mutes are inserted after the sweeper threads start, so the sweeps race the inserts and
    // one another.
    for (int i = 0; i < kMutes; ++i)
        env_->store().setMute("10002", 200000 + i, nowMs / 1000 - 1);
    for (std::thread& sweep : sweeps)
        sweep.join();
    // The 20 rounds can finish before every mute is lifted, so this waits up to 10 s for the
    // instances' background sweepers to empty the table.
    QTRY_COMPARE_WITH_TIMEOUT(env_->store().countRows("mutes"), qint64(0), 10000);
    QStringList unmutes = env_->im().calls().filter(QRegularExpression("^unmute 10002 "));
    QCOMPARE(unmutes.size(), kMutes);
    // removeDuplicates returns the number of entries it removed; 0 means each uid was unmuted
    // once.
    QCOMPARE(unmutes.removeDuplicates(), 0);
    QCOMPARE(env_->im().tipsCount(), kMutes);
    // Background sweepers also lift mutes, so the rounds counted here may total fewer than 30.
    QVERIFY(lifted <= kMutes);
}

void TestApiSharedDatabase::muteEndsOnceWithBothSweeping()
{
    // A 2-second mute is set through the second instance; only the sweepers can end it.
    QCOMPARE(black(second_, kAdmin, kGuest, "2").error, 0);
    QCOMPARE(blackList(0).size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(env_->im().calls().contains(QString("unmute 10001 %1").arg(kGuest)), 15000);
    // Several more rounds of both sweepers pass without repeating it.
    QTest::qWait(500);
    QCOMPARE(env_->im().calls().filter("unmute").size(), 1);
    QCOMPARE(env_->im().tipsCount(), 2); // the mute, and its end
    QVERIFY(blackList(second_).isEmpty());
}

QTEST_GUILESS_MAIN(TestApiSharedDatabase)
#include "tst_api_shared_database.moc"
