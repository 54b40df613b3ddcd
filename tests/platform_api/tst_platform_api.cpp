// The service over HTTPS on loopback: every endpoint's answers and
// refusals, request authentication, group rights, and mutes that end. Built
// twice: on SQLite, and on a private PostgreSQL server.
#include "api_test_env.h"
#include "crypto.h"
#include "mute_sweeper.h"
#include "short_token_codec.h"

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using Params = ApiTestEnv::Params;

namespace {
#ifdef VELMO_TEST_ON_POSTGRES
constexpr ApiTestEnv::Database kDatabase = ApiTestEnv::Database::Postgres;
#else
constexpr ApiTestEnv::Database kDatabase = ApiTestEnv::Database::Sqlite;
#endif

// Seeded users: 100001 anchor (owner of 10001), 100002 moderator (its
// administrator), 100003 viewer (member), 100004 guest (member).
const QString kOwner = "100001", kAdmin = "100002", kViewer = "100003", kGuest = "100004";
} // namespace

class TestPlatformApi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void login_data();
    void login();
    void serverTime();
    void signedRequestAccepted_data();
    void signedRequestAccepted();
    void authRefusals_data();
    void authRefusals();
    void userSigIsVerifiableJwt();
    void baseInfo();
    void baseInfoUnknownGroup();
    void roleRefusals_data();
    void roleRefusals();
    void setAndRemoveAdmin();
    void muteListAndLift();
    void permanentMute();
    void recallAndReport();
    void imFailureChangesNothing();
    void muteEndsByItself();
    void expiredMuteLiftedAfterRestart();
    void expiredMuteKeptWhileImRefuses();
    void badInput_data();
    void badInput();
    void oversizedBody();
    void unknownRoute();
    void cards();
    void videoStreamsAndStaticFiles();
    void analyticsIntake_data();
    void analyticsIntake();

private:
    QString token(const QString& uid) const { return tokens_.value(uid); }
    ApiTestEnv::Reply black(const QString& by, const QString& uid, const QString& duration);

    std::unique_ptr<ApiTestEnv> env_;
    QMap<QString, QString> tokens_;
};

void TestPlatformApi::initTestCase()
{
    env_ = std::make_unique<ApiTestEnv>(kDatabase);
    QVERIFY2(env_->ok(), qPrintable(env_->error()));
    const QMap<QString, QString> names = {{kOwner, "anchor"}, {kAdmin, "moderator"}, {kViewer, "viewer"},
                                          {kGuest, "guest"}};
    for (auto it = names.begin(); it != names.end(); ++it) {
        tokens_[it.key()] = env_->tokenFor(it.value());
        QVERIFY(!tokens_[it.key()].isEmpty());
    }
}

// Each test starts from the seeded roles, no mutes and an IM server that accepts.
void TestPlatformApi::init()
{
    ApiStore& store = env_->store();
    for (const QString& uid : {kViewer, kGuest}) {
        store.setRole("10001", uid.toLongLong(), 1);
        store.removeMute("10001", uid.toLongLong());
    }
    store.removeMute("10001", kAdmin.toLongLong());
    store.removeMute("10001", kOwner.toLongLong());
    store.setRole("10001", kAdmin.toLongLong(), 2);
    env_->im().reset();
}

void TestPlatformApi::cleanupTestCase()
{
    env_.reset();
}

ApiTestEnv::Reply TestPlatformApi::black(const QString& by, const QString& uid, const QString& duration)
{
    return env_->post("/group/black", {{"groupId", "10001"}, {"uid", uid}, {"duration", duration}, {"isGlobe", "0"}},
                      token(by));
}

void TestPlatformApi::login_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("error");
    QTest::newRow("good") << "viewer" << QString() << 0;
    QTest::newRow("wrong password") << "viewer" << "wrong" << 2005;
    QTest::newRow("unknown user") << "nobody" << "wrong" << 2005;
    QTest::newRow("other user's password") << "anchor" << QString() << 2005;
}

void TestPlatformApi::login()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, error);
    const QString pw = password.isEmpty() ? env_->password("viewer") : password;
    const ApiTestEnv::Reply reply = env_->login(user, pw);
    QCOMPARE(reply.httpStatus, 200);
    QCOMPARE(reply.error, error);
    if (error != 0) {
        QVERIFY(!reply.msg.isEmpty());
        return;
    }
    const QJsonObject data = reply.data.toObject();
    QCOMPARE(data.value("uid").toString(), kViewer);
    QCOMPARE(data.value("nickname").toString(), QString("观众小美"));
    QVERIFY(data.value("avatar").toString().startsWith(env_->url("/www/img/")));
    QCOMPARE(data.value("hasPhone").toBool(), true);
    QVERIFY(data.contains("roomId"));
    QVERIFY(data.value("expire").toDouble() > QDateTime::currentSecsSinceEpoch());
    int64_t uid = 0, expire = 0;
    const ShortTokenCodec codec(env_->tokenSecret().toStdString());
    QCOMPARE(int(codec.verify(data.value("token").toString().toStdString(), QDateTime::currentSecsSinceEpoch(), &uid,
                              &expire)),
             int(ShortTokenCodec::Status::Valid));
    QCOMPARE(uid, int64_t(100003));
}

void TestPlatformApi::serverTime()
{
    const ApiTestEnv::Reply reply = env_->fetch(env_->url("/time/server"));
    QCOMPARE(reply.error, 0);
    const double serverTime = reply.data.toObject().value("serverTime").toDouble();
    QVERIFY(qAbs(serverTime - QDateTime::currentMSecsSinceEpoch()) < 5000);
}

void TestPlatformApi::signedRequestAccepted_data()
{
    QTest::addColumn<bool>("inQuery");
    QTest::newRow("headers") << false;
    QTest::newRow("query items") << true;
}

void TestPlatformApi::signedRequestAccepted()
{
    QFETCH(bool, inQuery);
    ApiTestEnv::Signing signing;
    signing.inQuery = inQuery;
    const ApiTestEnv::Reply reply = env_->post("/im/usersig", {}, token(kViewer), signing);
    QCOMPARE(reply.error, 0);
    QCOMPARE(reply.data.toObject().value("userId").toString(), kViewer);
}

void TestPlatformApi::authRefusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    QTest::newRow("tampered signature") << "tampered" << 2002;
    QTest::newRow("no signature") << "omit" << 2002;
    QTest::newRow("timestamp 6 minutes old") << "old" << 2003;
    QTest::newRow("timestamp 6 minutes ahead") << "ahead" << 2003;
    QTest::newRow("replayed nonce") << "replay" << 2004;
    QTest::newRow("expired token") << "expired" << 2001;
    QTest::newRow("token of another secret") << "forged" << 2001;
    QTest::newRow("no token") << "notoken" << 2001;
    QTest::newRow("field changed after signing") << "changed" << 2002;
}

void TestPlatformApi::authRefusals()
{
    QFETCH(QString, kind);
    QFETCH(int, error);
    ApiTestEnv::Signing signing;
    QString tok = token(kViewer);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    signing.tamperSignature = kind == "tampered";
    signing.omit = kind == "omit";
    if (kind == "old" || kind == "ahead")
        signing.timestampMs = now + (kind == "old" ? -1 : 1) * 6 * 60 * 1000;
    if (kind == "replay") {
        signing.nonce = "replay-" + QString::number(now);
        QCOMPARE(env_->post("/im/usersig", {}, tok, signing).error, 0);
    }
    if (kind == "expired")
        tok = QString::fromStdString(ShortTokenCodec(env_->tokenSecret().toStdString()).issue(100003, now / 1000 - 1));
    if (kind == "forged")
        tok = QString::fromStdString(ShortTokenCodec(std::string(40, 'x')).issue(100001, now / 1000 + 600));
    ApiTestEnv::Reply reply;
    if (kind == "notoken") {
        reply = env_->postRaw("/im/usersig", "uid=100003");
    } else if (kind == "changed") {
        // Signed for the caller's own mute time, sent asking for another member's.
        signing.sentInstead = {{"groupId", "10001"}, {"uid", kGuest}};
        reply = env_->post("/group/shuttime", {{"groupId", "10001"}, {"uid", kViewer}}, tok, signing);
    } else {
        reply = env_->post("/im/usersig", {}, tok, signing);
    }
    QCOMPARE(reply.httpStatus, 200);
    QCOMPARE(reply.error, error);
    QVERIFY(!reply.msg.isEmpty());
    QVERIFY(!reply.body.contains("\"sig\""));
}

void TestPlatformApi::userSigIsVerifiableJwt()
{
    const ApiTestEnv::Reply reply = env_->post("/im/usersig", {}, token(kGuest));
    QCOMPARE(reply.error, 0);
    const QStringList parts = reply.data.toObject().value("sig").toString().split('.');
    QCOMPARE(parts.size(), 3);
    auto decode = [](const QString& part) {
        return QByteArray::fromBase64(part.toUtf8(), QByteArray::Base64UrlEncoding);
    };
    const QJsonObject header = QJsonDocument::fromJson(decode(parts[0])).object();
    QCOMPARE(header.value("alg").toString(), QString("HS256"));
    const QJsonObject claims = QJsonDocument::fromJson(decode(parts[1])).object();
    QCOMPARE(claims.value("jid").toString(), QString("100004@velmo.localhost"));
    const qint64 lifetime = qint64(claims.value("exp").toDouble()) - QDateTime::currentSecsSinceEpoch();
    QVERIFY2(lifetime > 24 * 3600 - 60 && lifetime <= 24 * 3600, qPrintable(QString::number(lifetime)));
    const QJsonObject jwk = QJsonDocument::fromJson(env_->jwk().toUtf8()).object();
    const QByteArray key = decode(jwk.value("k").toString());
    const QByteArray mac = QMessageAuthenticationCode::hash((parts[0] + "." + parts[1]).toUtf8(), key,
                                                            QCryptographicHash::Sha256);
    QCOMPARE(decode(parts[2]), mac);
}

void TestPlatformApi::baseInfo()
{
    const ApiTestEnv::Reply reply = env_->get("/group/baseinfo", {{"groupId", "10001"}, {"pointType", "1"}},
                                              token(kGuest));
    QCOMPARE(reply.error, 0);
    const QJsonObject data = reply.data.toObject();
    QCOMPARE(data.value("status").toInt(), 1);
    const QJsonObject info = data.value("info").toObject();
    QCOMPARE(info.value("groupId").toString(), QString("10001"));
    QCOMPARE(info.value("groupName").toString(), QString("Velmo 官方粉丝群"));
    QVERIFY(info.value("profile").toString().contains('\n'));
    QCOMPARE(info.value("online").toString(), QString("128人"));
    QCOMPARE(info.value("inputType").toString(), QString("12"));
    QVERIFY(info.value("icon").toString().startsWith("https://"));
    const QJsonArray topList = data.value("topList").toArray();
    QCOMPARE(topList.size(), 2);
    const QJsonObject first = topList.at(0).toObject();
    QCOMPARE(first.value("title").toString(), QString("开播通知"));
    QCOMPARE(first.value("type").toInt(), 1);
    for (const char* key : {"title", "content", "tag", "type", "link"})
        QVERIFY2(first.contains(key), key);
}

void TestPlatformApi::baseInfoUnknownGroup()
{
    const ApiTestEnv::Reply reply = env_->get("/group/baseinfo", {{"groupId", "99999"}}, token(kGuest));
    QCOMPARE(reply.error, 0);
    QCOMPARE(reply.data.toObject().value("status").toInt(), 0);
    QVERIFY(reply.data.toObject().value("topList").toArray().isEmpty());
}

void TestPlatformApi::roleRefusals_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Params>("params");
    const Params muteOwner = {{"groupId", "10001"}, {"uid", kOwner}, {"duration", "600"}, {"isGlobe", "0"}};
    const Params muteViewer = {{"groupId", "10001"}, {"uid", kViewer}, {"duration", "600"}, {"isGlobe", "0"}};
    const Params muteAdmin = {{"groupId", "10001"}, {"uid", kAdmin}, {"duration", "600"}, {"isGlobe", "0"}};
    QTest::newRow("admin mutes owner") << kAdmin << "/group/black" << muteOwner;
    QTest::newRow("admin mutes another admin") << kGuest << "/group/black" << muteAdmin;
    QTest::newRow("admin unmutes owner") << kAdmin << "/group/black"
                                         << Params{{"groupId", "10001"}, {"uid", kOwner}, {"duration", "0"},
                                                   {"isGlobe", "0"}};
    QTest::newRow("member mutes member") << kViewer << "/group/black"
                                         << Params{{"groupId", "10001"}, {"uid", kGuest}, {"duration", "600"},
                                                   {"isGlobe", "0"}};
    QTest::newRow("admin mutes self") << kAdmin << "/group/black" << muteAdmin;
    QTest::newRow("administrator of another group") << kViewer << "/group/black" << muteViewer;
    QTest::newRow("admin sets admin") << kAdmin << "/group/admin"
                                      << Params{{"groupId", "10001"}, {"uid", kViewer}, {"type", "1"}};
    QTest::newRow("admin demotes owner") << kAdmin << "/group/admin"
                                         << Params{{"groupId", "10001"}, {"uid", kOwner}, {"type", "2"}};
    QTest::newRow("owner demotes self") << kOwner << "/group/admin"
                                        << Params{{"groupId", "10001"}, {"uid", kOwner}, {"type", "2"}};
    QTest::newRow("member recalls") << kViewer << "/group/recall"
                                    << Params{{"groupId", "10001"}, {"uid", kGuest}, {"msgSeq", "42"}};
    QTest::newRow("admin recalls owner's message") << kAdmin << "/group/recall"
                                                   << Params{{"groupId", "10001"}, {"uid", kOwner}, {"msgSeq", "42"}};
    QTest::newRow("member reads black list") << kViewer << "/group/blacklist" << Params{{"groupId", "10001"}};
    QTest::newRow("member reads another's mute") << kViewer << "/group/shuttime"
                                                 << Params{{"groupId", "10001"}, {"uid", kGuest}};
}

void TestPlatformApi::roleRefusals()
{
    QFETCH(QString, caller);
    QFETCH(QString, path);
    QFETCH(Params, params);
    // Guest is made a second administrator for the "another admin" row.
    env_->store().setRole("10001", kGuest.toLongLong(), 2);
    const qint64 mutes = env_->store().countRows("mutes");
    const qint64 recalls = env_->store().countRows("recalls");
    const ApiTestEnv::Reply reply = path == "/group/blacklist" ? env_->get(path, params, token(caller))
                                                                : env_->post(path, params, token(caller));
    QCOMPARE(reply.httpStatus, 200);
    QCOMPARE(reply.error, 3003);
    QVERIFY(!reply.msg.isEmpty());
    QVERIFY(env_->im().calls().isEmpty());
    QCOMPARE(env_->store().countRows("mutes"), mutes);
    QCOMPARE(env_->store().countRows("recalls"), recalls);
    QCOMPARE(env_->store().roleOf("10001", 100001), 3);
    QCOMPARE(env_->store().roleOf("10001", 100002), 2);
}

void TestPlatformApi::setAndRemoveAdmin()
{
    ApiTestEnv::Reply reply = env_->post("/group/admin", {{"groupId", "10001"}, {"uid", kViewer}, {"type", "1"}},
                                         token(kOwner));
    QCOMPARE(reply.error, 0);
    QCOMPARE(env_->store().roleOf("10001", 100003), 2);
    QCOMPARE(env_->im().calls(), QStringList{"role 10001 100003 2"});
    QCOMPARE(env_->im().tipsCount(), 1);
    // The new administrator may now mute a member, but not the other administrator.
    QCOMPARE(black(kViewer, kGuest, "600").error, 0);
    QCOMPARE(black(kViewer, kAdmin, "600").error, 3003);

    reply = env_->post("/group/admin", {{"groupId", "10001"}, {"uid", kViewer}, {"type", "2"}}, token(kOwner));
    QCOMPARE(reply.error, 0);
    QCOMPARE(env_->store().roleOf("10001", 100003), 1);
    QCOMPARE(env_->im().calls().last(), QString("role 10001 100003 1"));
}

void TestPlatformApi::muteListAndLift()
{
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(black(kAdmin, kGuest, "600").error, 0);
    const QStringList call = env_->im().calls().value(0).split(' ');
    QCOMPARE(call.mid(0, 3), (QStringList{"mute", "10001", kGuest}));
    QVERIFY(call.value(3).toLongLong() >= before + 600 && call.value(3).toLongLong() <= before + 602);

    const ApiTestEnv::Reply own = env_->post("/group/shuttime", {{"groupId", "10001"}, {"uid", kGuest}},
                                             token(kGuest));
    QCOMPARE(own.error, 0);
    QCOMPARE(qint64(own.data.toDouble()), call.value(3).toLongLong());

    const ApiTestEnv::Reply list = env_->get("/group/blacklist", {{"groupId", "10001"}}, token(kAdmin));
    QCOMPARE(list.error, 0);
    QCOMPARE(list.data.toArray().size(), 1);
    const QJsonObject entry = list.data.toArray().at(0).toObject();
    QCOMPARE(entry.value("account").toString(), kGuest);
    QCOMPARE(entry.value("nickname").toString(), QString("路人甲"));
    QVERIFY(entry.value("icon").toString().startsWith("https://"));
    QCOMPARE(qint64(entry.value("expire").toDouble()), call.value(3).toLongLong());

    QCOMPARE(black(kAdmin, kGuest, "0").error, 0);
    QCOMPARE(env_->im().calls().last(), QString("unmute 10001 %1").arg(kGuest));
    QCOMPARE(env_->post("/group/shuttime", {{"groupId", "10001"}, {"uid", kGuest}}, token(kAdmin)).data.toDouble(),
             0.0);
    QVERIFY(env_->get("/group/blacklist", {{"groupId", "10001"}}, token(kAdmin)).data.toArray().isEmpty());
}

void TestPlatformApi::permanentMute()
{
    // The owner outranks the administrator, and a mute of the largest length has no end.
    QCOMPARE(black(kOwner, kAdmin, "4294967295").error, 0);
    QCOMPARE(env_->im().calls().value(0), QString("mute 10001 %1 -1").arg(kAdmin));
    QCOMPARE(env_->post("/group/shuttime", {{"groupId", "10001"}, {"uid", kAdmin}}, token(kAdmin)).data.toDouble(),
             -1.0);
    const QJsonArray list = env_->get("/group/blacklist", {{"groupId", "10001"}}, token(kOwner)).data.toArray();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0).toObject().value("expire").toDouble(), 0.0);
    // Lifting it gives the administrator's role back on the IM server.
    QCOMPARE(black(kOwner, kAdmin, "0").error, 0);
    QVERIFY(env_->im().calls().contains(QString("role 10001 %1 2").arg(kAdmin)));
    QCOMPARE(env_->store().roleOf("10001", 100002), 2);
}

void TestPlatformApi::recallAndReport()
{
    const qint64 recalls = env_->store().countRows("recalls");
    ApiTestEnv::Reply reply = env_->post("/group/recall", {{"groupId", "10001"}, {"uid", kGuest}, {"msgSeq", "1700000000123456"}},
                                         token(kAdmin));
    QCOMPARE(reply.error, 0);
    QCOMPARE(env_->im().calls(), QStringList{QString("takeback 10001 1700000000123456 %1 %2").arg(kGuest, kAdmin)});
    QCOMPARE(env_->store().countRows("recalls"), recalls + 1);
    // An administrator takes back an own message too.
    reply = env_->post("/group/recall", {{"groupId", "10001"}, {"uid", kAdmin}, {"msgSeq", "7"}}, token(kAdmin));
    QCOMPARE(reply.error, 0);

    const qint64 reports = env_->store().countRows("reports");
    reply = env_->post("/group/report", {{"groupId", "10001"}, {"msgSeq", "7"}, {"reason", "2"}}, token(kGuest));
    QCOMPARE(reply.error, 0);
    QCOMPARE(env_->store().countRows("reports"), reports + 1);
}

void TestPlatformApi::imFailureChangesNothing()
{
    env_->im().reset(true);
    ApiTestEnv::Reply reply = black(kAdmin, kGuest, "600");
    QCOMPARE(reply.error, 4001);
    QCOMPARE(env_->store().muteUntil("10001", 100004, QDateTime::currentSecsSinceEpoch()), int64_t(0));
    reply = env_->post("/group/admin", {{"groupId", "10001"}, {"uid", kViewer}, {"type", "1"}}, token(kOwner));
    QCOMPARE(reply.error, 4001);
    QCOMPARE(env_->store().roleOf("10001", 100003), 1);
}

void TestPlatformApi::muteEndsByItself()
{
    // Long enough that a busy machine still asks before the end.
    QCOMPARE(black(kAdmin, kGuest, "4").error, 0);
    QVERIFY(env_->post("/group/shuttime", {{"groupId", "10001"}, {"uid", kGuest}}, token(kGuest)).data.toDouble() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(env_->im().calls().contains(QString("unmute 10001 %1").arg(kGuest)), 15000);
    QCOMPARE(env_->post("/group/shuttime", {{"groupId", "10001"}, {"uid", kGuest}}, token(kGuest)).data.toDouble(),
             0.0);
    QCOMPARE(env_->store().muteUntil("10001", 100004, 0), int64_t(0));
}

// A mute whose end passed while no instance ran is lifted by the first sweep
// of a fresh instance; a second sweep has nothing left to do.
void TestPlatformApi::expiredMuteLiftedAfterRestart()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    ApiStore restarted(env_->database());
    restarted.setMute("10002", 100004, now / 1000 - 30);
    restarted.setMute("10002", 100001, now / 1000 + 3600);
    RecordingModeration im;
    MuteSweeper sweeper(restarted, im, std::chrono::hours(1));
    // The test's own sweeper may have won the race; either way the mute is gone.
    const int lifted = sweeper.sweepOnce(now);
    QVERIFY(lifted == 1 || env_->im().calls().contains("unmute 10002 100004"));
    QCOMPARE(sweeper.sweepOnce(now), 0);
    QCOMPARE(restarted.muteUntil("10002", 100004, 0), int64_t(0));
    QCOMPARE(restarted.muteUntil("10002", 100001, now / 1000), int64_t(now / 1000 + 3600));
    restarted.removeMute("10002", 100001);
}

// A sweep takes an expired mute before lifting it; when the IM server
// refuses, the mute goes back and a later round lifts it.
void TestPlatformApi::expiredMuteKeptWhileImRefuses()
{
    const qint64 end = QDateTime::currentSecsSinceEpoch() - 5;
    env_->im().reset(true);
    env_->store().setMute("10002", 100004, end);
    MuteSweeper sweeper(env_->store(), env_->im(), std::chrono::hours(1));
    QCOMPARE(sweeper.sweepOnce(QDateTime::currentMSecsSinceEpoch()), 0);
    QCOMPARE(env_->store().muteUntil("10002", 100004, 0), int64_t(end));
    QCOMPARE(env_->im().tipsCount(), 0);

    env_->im().reset(false);
    QTRY_COMPARE_WITH_TIMEOUT(env_->store().muteUntil("10002", 100004, 0), int64_t(0), 10000);
    QCOMPARE(env_->im().calls().filter("unmute 10002 100004").size(), 1);
    QCOMPARE(env_->im().tipsCount(), 1);
}

void TestPlatformApi::badInput_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Params>("params");
    QTest::addColumn<int>("error");
    auto blackWith = [](const QString& duration, const QString& isGlobe) {
        return Params{{"groupId", "10001"}, {"uid", kGuest}, {"duration", duration}, {"isGlobe", isGlobe}};
    };
    QTest::newRow("missing group") << "/group/black" << Params{{"uid", kGuest}, {"duration", "600"}, {"isGlobe", "0"}} << 1001;
    QTest::newRow("group id with SQL") << "/group/black"
                                       << Params{{"groupId", "10001' OR '1'='1"}, {"uid", kGuest}, {"duration", "600"},
                                                 {"isGlobe", "0"}}
                                       << 1001;
    QTest::newRow("unknown group") << "/group/black"
                                   << Params{{"groupId", "99999"}, {"uid", kGuest}, {"duration", "600"}, {"isGlobe", "0"}}
                                   << 3001;
    QTest::newRow("unknown user") << "/group/black"
                                  << Params{{"groupId", "10001"}, {"uid", "999"}, {"duration", "600"}, {"isGlobe", "0"}}
                                  << 3002;
    QTest::newRow("uid not a number") << "/group/black"
                                      << Params{{"groupId", "10001"}, {"uid", "abc"}, {"duration", "600"}, {"isGlobe", "0"}}
                                      << 1001;
    QTest::newRow("negative duration") << "/group/black" << blackWith("-5", "0") << 1001;
    QTest::newRow("duration text") << "/group/black" << blackWith("ten", "0") << 1001;
    QTest::newRow("duration too large") << "/group/black" << blackWith("4294967296", "0") << 1001;
    QTest::newRow("missing duration") << "/group/black" << Params{{"groupId", "10001"}, {"uid", kGuest}, {"isGlobe", "0"}} << 1001;
    QTest::newRow("platform-wide mute") << "/group/black" << blackWith("600", "1") << 1001;
    QTest::newRow("repeated field") << "/group/black"
                                    << Params{{"groupId", "10001"}, {"uid", kGuest}, {"uid", kViewer}, {"duration", "600"},
                                              {"isGlobe", "0"}}
                                    << 1001;
    QTest::newRow("admin type 3") << "/group/admin" << Params{{"groupId", "10001"}, {"uid", kGuest}, {"type", "3"}} << 1001;
    QTest::newRow("report reason 0") << "/group/report"
                                     << Params{{"groupId", "10001"}, {"msgSeq", "1"}, {"reason", "0"}} << 1001;
    QTest::newRow("recall seq not a number") << "/group/recall"
                                             << Params{{"groupId", "10001"}, {"uid", kGuest}, {"msgSeq", "1e5"}} << 1001;
}

void TestPlatformApi::badInput()
{
    QFETCH(QString, path);
    QFETCH(Params, params);
    QFETCH(int, error);
    const qint64 reports = env_->store().countRows("reports");
    const ApiTestEnv::Reply reply = env_->post(path, params, token(kOwner));
    QCOMPARE(reply.httpStatus, 200);
    QCOMPARE(reply.error, error);
    QVERIFY(!reply.msg.isEmpty());
    QVERIFY(env_->im().calls().isEmpty());
    QCOMPARE(env_->store().countRows("mutes"), qint64(0));
    QCOMPARE(env_->store().countRows("reports"), reports);
    QCOMPARE(env_->store().roleOf("10001", 100004), 1);
}

void TestPlatformApi::oversizedBody()
{
    const ApiTestEnv::Reply reply = env_->postRaw("/group/report", "token=x&pad=" + QByteArray(70 * 1024, 'a'));
    QCOMPARE(reply.httpStatus, 413);
    QCOMPARE(reply.error, 1002);
}

void TestPlatformApi::unknownRoute()
{
    const ApiTestEnv::Reply reply = env_->fetch(env_->url("/no/such/endpoint"));
    QCOMPARE(reply.httpStatus, 404);
    QCOMPARE(reply.error, 1003);
}

void TestPlatformApi::cards()
{
    ApiTestEnv::Reply reply = env_->fetch(env_->url("/live/room/8001"));
    QCOMPARE(reply.error, 0);
    QJsonObject data = reply.data.toObject();
    QCOMPARE(data.value("room_id").toInt(), 8001);
    QCOMPARE(data.value("nickname").toString(), QString("主播小林"));
    QCOMPARE(data.value("room_name").toString(), QString("小林的深夜唱歌台"));
    QVERIFY(data.value("room_src").toString().startsWith("https://"));
    QVERIFY(data.value("AvatarMid").toString().startsWith("https://"));
    QCOMPARE(env_->fetch(env_->url("/live/room/9999")).error, 3004);
    QCOMPARE(env_->fetch(env_->url("/live/room/abc")).error, 1001);

    reply = env_->fetch(env_->url("/vod/room?vid=v1001"));
    QCOMPARE(reply.error, 0);
    data = reply.data.toObject();
    QCOMPARE(data.value("nickname").toString(), QString("主播小林"));
    QVERIFY(!data.value("video_title").toString().isEmpty());
    QVERIFY(data.value("video_cover").toString().startsWith("https://"));
    QCOMPARE(env_->fetch(env_->url("/vod/room?vid=nope")).error, 3004);
}

void TestPlatformApi::videoStreamsAndStaticFiles()
{
    ApiTestEnv::Reply reply = env_->post("/vod/stream", {{"vid", "v1001"}}, token(kViewer));
    QCOMPARE(reply.error, 0);
    const QJsonObject data = reply.data.toObject();
    for (const char* key : {"stream", "high", "super"})
        QVERIFY2(data.value(key).toString().startsWith(env_->url("/media/")), key);
    QCOMPARE(env_->post("/vod/stream", {{"vid", "nope"}}, token(kViewer)).error, 3004);

    reply = env_->fetch(env_->url("/www/index.html"));
    QCOMPARE(reply.httpStatus, 200);
    QVERIFY(reply.body.contains("<title>"));
    QVERIFY(reply.body.contains("<meta name=\"description\" content=\""));
    QCOMPARE(env_->fetch(env_->url("/www/img/avatar1.svg")).httpStatus, 200);
    QVERIFY(env_->fetch(env_->url("/www/../api.sqlite")).httpStatus >= 400);
}

void TestPlatformApi::analyticsIntake_data()
{
    QTest::addColumn<QString>("events");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("stored");
    QTest::newRow("batch") << R"([{"event":"110500G03.3.1","ext":{"_group_id":"10001"}},{"event":"110500G09.1.1"}])"
                           << 0 << 2;
    QTest::newRow("not json") << "[{" << 1001 << 0;
    QTest::newRow("object instead of array") << R"({"event":"x"})" << 1001 << 0;
    QTest::newRow("event without code") << R"([{"event":"a"},{"ext":{}}])" << 1001 << 0;
    QTest::newRow("empty batch") << "[]" << 1001 << 0;
}

void TestPlatformApi::analyticsIntake()
{
    QFETCH(QString, events);
    QFETCH(int, error);
    QFETCH(int, stored);
    const qint64 before = env_->store().countRows("events");
    const ApiTestEnv::Reply reply = env_->post("/report/intake", {{"events", events}}, token(kViewer));
    QCOMPARE(reply.error, error);
    QCOMPARE(env_->store().countRows("events"), before + stored);
}

QTEST_GUILESS_MAIN(TestPlatformApi)
#include "tst_platform_api.moc"
