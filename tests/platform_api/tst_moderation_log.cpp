// The group's moderation log and the clean-up's refusals without an IM
// archive, on each database the service runs on: every step is recorded
// once it took effect, read back newest first a page at a time by owner and
// administrators only. Built twice: on SQLite, and on a private PostgreSQL
// server.
#include "api_test_env.h"

#include <QtTest>

#include <QJsonArray>
#include <QJsonObject>

using Params = ApiTestEnv::Params;

namespace {
#ifdef VELMO_TEST_ON_POSTGRES
constexpr ApiTestEnv::Database kDatabase = ApiTestEnv::Database::Postgres;
#else
constexpr ApiTestEnv::Database kDatabase = ApiTestEnv::Database::Sqlite;
#endif

// Seeded users: 100001 anchor (owner of 10001), 100002 moderator (its
// administrator), 100003 viewer and 100004 guest (members).
const QString kOwner = "100001", kAdmin = "100002", kViewer = "100003", kGuest = "100004";
} // namespace

class TestModerationLog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        env_ = std::make_unique<ApiTestEnv>(kDatabase);
        QVERIFY2(env_->ok(), qPrintable(env_->error()));
        for (const auto& [uid, name] : {std::pair{kOwner, "anchor"}, {kAdmin, "moderator"}, {kViewer, "viewer"},
                                        {kGuest, "guest"}}) {
            tokens_[uid] = env_->tokenFor(name);
            QVERIFY(!tokens_[uid].isEmpty());
        }
    }

    void cleanupTestCase() { env_.reset(); }

    // Steps in order, read back newest first across pages.
    void recordsEveryStepInPages()
    {
        QCOMPARE(post("/group/black", kAdmin, {{"uid", kViewer}, {"duration", "600"}, {"isGlobe", "0"}}).error, 0);
        QCOMPARE(post("/group/black", kAdmin, {{"uid", kViewer}, {"duration", "0"}, {"isGlobe", "0"}}).error, 0);
        QCOMPARE(post("/group/admin", kOwner, {{"uid", kGuest}, {"type", "1"}}).error, 0);
        QCOMPARE(post("/group/admin", kOwner, {{"uid", kGuest}, {"type", "2"}}).error, 0);

        QStringList actions;
        QString before = "0";
        for (int page = 0; page < 10; ++page) {
            const ApiTestEnv::Reply reply = log(kAdmin, before, "3");
            QCOMPARE(reply.error, 0);
            const QJsonArray items = reply.data.toObject().value("items").toArray();
            QVERIFY(items.size() <= 3);
            for (const QJsonValue& item : items)
                actions << item.toObject().value("action").toString();
            if (!reply.data.toObject().value("more").toBool())
                break;
            before = QString::number(items.last().toObject().value("id").toDouble(), 'f', 0);
        }
        QCOMPARE(actions, QStringList({"role", "role", "unmute", "mute"}));

        const QJsonObject newest = log(kOwner, "0", "1").data.toObject().value("items").toArray()[0].toObject();
        QCOMPARE(newest.value("actor").toString(), kOwner);
        QCOMPARE(newest.value("target").toString(), kGuest);
        QCOMPARE(newest.value("detail").toObject().value("role").toInt(), 1);
        QVERIFY(!newest.value("targetNickname").toString().isEmpty());
    }

    // A slow-mode change is the group's, not a member's: logged with no target.
    void recordsSlowModeChanges()
    {
        QCOMPARE(post("/group/slowmode", kAdmin, {{"seconds", "30"}}).error, 0);
        const QJsonObject newest = log(kOwner, "0", "1").data.toObject().value("items").toArray()[0].toObject();
        QCOMPARE(newest.value("action").toString(), QString("slowmode"));
        QCOMPARE(newest.value("actor").toString(), kAdmin);
        QCOMPARE(newest.value("detail").toObject().value("seconds").toInt(), 30);
        // A refused change leaves no record.
        const qint64 logged = env_->store().countRows("moderation_log");
        QCOMPARE(post("/group/slowmode", kViewer, {{"seconds", "3"}}).error, 3003);
        QCOMPARE(env_->store().countRows("moderation_log"), logged);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("count");
        QTest::addColumn<int>("error");
        QTest::newRow("member reads the log") << kViewer << "20" << 3003;
        QTest::newRow("page too large") << kAdmin << "51" << 1001;
        QTest::newRow("page of none") << kAdmin << "0" << 1001;
    }

    void refusals()
    {
        QFETCH(QString, caller);
        QFETCH(QString, count);
        QFETCH(int, error);
        const ApiTestEnv::Reply reply = log(caller, "0", count);
        QCOMPARE(reply.error, error);
        QVERIFY(!reply.msg.isEmpty());
    }

    // Without an archive to read nothing is taken back, claimed or logged.
    void cleanUpWithoutArchive()
    {
        const qint64 recalls = env_->store().countRows("recalls");
        const qint64 logged = env_->store().countRows("moderation_log");
        const ApiTestEnv::Reply reply = post("/group/cleanup", kAdmin, {{"uid", kViewer}, {"within", "600"}});
        QCOMPARE(reply.error, 4001);
        QCOMPARE(env_->store().countRows("recalls"), recalls);
        QCOMPARE(env_->store().countRows("moderation_log"), logged);
    }

private:
    ApiTestEnv::Reply post(const QString& path, const QString& by, Params fields)
    {
        fields.prepend({"groupId", "10001"});
        return env_->post(path, fields, tokens_.value(by));
    }
    ApiTestEnv::Reply log(const QString& by, const QString& before, const QString& count)
    {
        return env_->get("/group/modlog", {{"groupId", "10001"}, {"before", before}, {"count", count}},
                         tokens_.value(by));
    }

    std::unique_ptr<ApiTestEnv> env_;
    QMap<QString, QString> tokens_;
};

QTEST_GUILESS_MAIN(TestModerationLog)
#include "tst_moderation_log.moc"
