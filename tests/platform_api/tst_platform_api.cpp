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

#include <limits>

using Params = ApiTestEnv::Params;

namespace {
#ifdef VELMO_TEST_ON_POSTGRES
// The backend is chosen at build time by the macro tested above; initTestCase hands it to
// ApiTestEnv, so every case in one build runs against the same store kind.
constexpr ApiTestEnv::Database kDatabase = ApiTestEnv::Database::Postgres;
#else
// Without the macro the tests run on SQLite.
constexpr ApiTestEnv::Database kDatabase = ApiTestEnv::Database::Sqlite;
#endif

// Seeded users: 100001 anchor (owner of 10001), 100002 moderator (its
// administrator), 100003 viewer (member), 100004 guest (member).
const QString kOwner = "100001", kAdmin = "100002", kViewer = "100003", kGuest = "100004", kHost2 = "100005";
// The body limit the service states for every endpoint.
constexpr int kBodyLimit = 64 * 1024;
} // namespace

// Qt Test calls the private slots in the order they are declared. A slot with a _data twin runs
// once per row of that twin. initTestCase runs once before all of them, and init runs before every
// function and every data row. env_, tokens_ and lastSeq_ live for the whole run. Each case
// therefore relies on init to put roles, mutes, login throttling and the IM recorder back. Slow
// mode and write quotas are not reset, so the cases that touch them depend on declaration order
// and on each using its own user.
class TestPlatformApi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void login_data();
    void login();
    void loginThrottledPerAccount_data();
    void loginThrottledPerAccount();
    void loginThrottledPerAddress();
    void successfulLoginsNeverThrottled();
    void guessesSentTogetherThrottled();
    void serverTime();
    void signedRequestAccepted_data();
    void signedRequestAccepted();
    void authRefusals_data();
    void authRefusals();
    void userSigIsVerifiableJwt();
    void signatureStormAnsweredBusy();
    void baseInfo();
    void baseInfoUnknownGroup();
    void roleRefusals_data();
    void roleRefusals();
    void slowMode_data();
    void slowMode();
    void setAndRemoveAdmin();
    void muteListAndLift();
    void permanentMute();
    void recallAndReport();
    void recallChecksTheRealSender_data();
    void recallChecksTheRealSender();
    void roleChangeKeepsMute_data();
    void roleChangeKeepsMute();
    void writeQuotas();
    void quotasHoldForPostsSentTogether_data();
    void quotasHoldForPostsSentTogether();
    void imFailureChangesNothing();
    void muteEndsByItself();
    void expiredMuteLiftedAfterRestart();
    void expiredMuteKeptWhileImRefuses();
    void badInput_data();
    void badInput();
    void oversizedBody();
    void bodyLimit_data();
    void bodyLimit();
    void unknownRoute();
    void cards();
    void videoStreamsAndStaticFiles();
    void analyticsIntake_data();
    void analyticsIntake();
    void refusalTexts_data();
    void refusalTexts();
    // Last: looks at the refusals of every case before it.
    void noRefusalTextIsAsciiOnly();

private:
    // QMap::value returns an empty QString for a uid that initTestCase did not fill.
    QString token(const QString& uid) const { return tokens_.value(uid); }
    // Posts a mute in group 10001 as `by`; the tests pass duration "0" to lift a mute.
    ApiTestEnv::Reply black(const QString& by, const QString& uid, const QString& duration);

    // Owns the running service, its database and the recording IM server for the whole run;
    // cleanupTestCase destroys it.
    std::unique_ptr<ApiTestEnv> env_;
    // Keyed by the uid strings above and filled once; the values are whatever tokenFor returned
    // for each login name.
    QMap<QString, QString> tokens_;
    // Used only as ++lastSeq_, so each recall case archives under a number no earlier case used;
    // the first use yields 1700000000000001.
    qint64 lastSeq_ = 1700000000000000; // archive ids the tests make up
};

void TestPlatformApi::initTestCase()
{
    // If the environment cannot start, this QVERIFY2 fails initTestCase, and Qt Test then skips
    // every remaining case instead of reporting each one as failing.
    env_ = std::make_unique<ApiTestEnv>(kDatabase);
    QVERIFY2(env_->ok(), qPrintable(env_->error()));
    // tokenFor is given the login name, and the result is stored under the uid that the cases pass
    // to token().
    const QMap<QString, QString> names = {{kOwner, "anchor"}, {kAdmin, "moderator"}, {kViewer, "viewer"},
                                          {kGuest, "guest"}, {kHost2, "host2"}};
    for (auto it = names.begin(); it != names.end(); ++it) {
        tokens_[it.key()] = env_->tokenFor(it.value());
        // An empty token here would later surface as an authentication refusal in unrelated cases,
        // so it is caught at setup.
        QVERIFY(!tokens_[it.key()].isEmpty());
    }
}

// Each test starts from the seeded roles, no mutes and an IM server that accepts.
void TestPlatformApi::init()
{
    ApiStore& store = env_->store();
    // Viewer and guest go back to role 1 and lose any mute, because several cases promote or mute
    // them.
    for (const QString& uid : {kViewer, kGuest}) {
        store.setRole("10001", uid.toLongLong(), 1);
        store.removeMute("10001", uid.toLongLong());
    }
    // Cases mute the administrator and also target the owner in refusal rows, so both mutes are
    // cleared.
    store.removeMute("10001", kAdmin.toLongLong());
    store.removeMute("10001", kOwner.toLongLong());
    // Role 2 is the administrator's seeded role; a case that demotes or mutes the administrator
    // must not leak into the next one.
    store.setRole("10001", kAdmin.toLongLong(), 2);
    // Every test logs in from the same address.
    store.pruneLoginFailures(std::numeric_limits<int64_t>::max());
    // With no argument, reset clears the recorded calls and makes the IM server accept again; the
    // cases call reset(true) to make it refuse.
    env_->im().reset();
}

void TestPlatformApi::cleanupTestCase()
{
    // Stops the service and closes the database before the test process exits.
    env_.reset();
}

ApiTestEnv::Reply TestPlatformApi::black(const QString& by, const QString& uid, const QString& duration)
{
    // isGlobe "0" keeps the mute to this group; badInput shows that "1" is refused with 1001.
    return env_->post("/group/black", {{"groupId", "10001"}, {"uid", uid}, {"duration", duration}, {"isGlobe", "0"}},
                      token(by));
}

// An empty password column means the viewer's real password is used (see login). The last row
// sends the viewer's password for the anchor and must get the same 2005 as an unknown name.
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

// A refused login still answers HTTP 200, with the reason in the body's error field. A good login
// must carry the viewer's profile, an avatar served by this service, and a token that verifies
// under the service's token secret.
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
    // A member's picture is a raster picture, as on the platform: the window
    // refuses drawings from outside and would show the default instead.
    const ApiTestEnv::Reply avatar = env_->fetch(data.value("avatar").toString());
    QCOMPARE(avatar.httpStatus, 200);
    // Checks the 8-byte PNG signature; on failure it prints the first 40 bytes of what came back.
    QVERIFY2(avatar.body.startsWith("\x89PNG\r\n\x1a\n"), avatar.body.left(40).constData());
    QCOMPARE(data.value("hasPhone").toBool(), true);
    QVERIFY(data.contains("roomId"));
    // expire is in seconds, so it is compared with currentSecsSinceEpoch rather than milliseconds.
    QVERIFY(data.value("expire").toDouble() > QDateTime::currentSecsSinceEpoch());
    int64_t uid = 0, expire = 0;
    const ShortTokenCodec codec(env_->tokenSecret().toStdString());
    // verify reports through a Status value and fills uid and expire through the pointers; both
    // sides are cast to int so QCOMPARE can print them.
    QCOMPARE(int(codec.verify(data.value("token").toString().toStdString(), QDateTime::currentSecsSinceEpoch(), &uid,
                              &expire)),
             int(ShortTokenCodec::Status::Valid));
    QCOMPARE(uid, int64_t(100003));
}

// Guessing at one account name, known or not, is refused once the guesses
// reach the limit, even with the right password, and the refusal is the same
// for both, so it tells nothing about which names exist.
void TestPlatformApi::loginThrottledPerAccount_data()
{
    QTest::addColumn<QString>("user");
    QTest::newRow("known account") << "host2";
    QTest::newRow("unknown name") << "nobody";
}

// The limit is read from LoginThrottle::Limits, so the case follows the configured value. Exactly
// `limit` wrong guesses are answered 2005, and the attempt after them is refused with 2006.
void TestPlatformApi::loginThrottledPerAccount()
{
    QFETCH(QString, user);
    const int limit = LoginThrottle::Limits().failuresPerAccountFromAddress;
    for (int i = 0; i < limit; ++i)
        QCOMPARE(env_->login(user, "guess-" + QString::number(i)).error, 2005);
    // For host2 the real password is sent. For the unknown name, a password already tried is sent
    // again. Both must get 2006, not 2005 and not success.
    const QString rightPassword = user == "host2" ? env_->password("host2") : QString("guess-0");
    const ApiTestEnv::Reply refused = env_->login(user, rightPassword);
    QCOMPARE(refused.error, 2006);
    // A throttled answer carries no data, so no token comes back with it.
    QVERIFY(refused.data.isNull());
    const int retryAfter = refused.retryAfter.toInt();
    // Retry-After is in seconds and must lie within the throttle window, which is given in
    // milliseconds; with a windowMs of 600000, any value from 1 to 600 would pass.
    QVERIFY2(retryAfter > 0 && retryAfter <= LoginThrottle::Limits().windowMs / 1000, refused.retryAfter.constData());
    // Other accounts from the same address still log in.
    QCOMPARE(env_->login("guest", env_->password("guest")).error, 0);
}

// Guessing at many names from one address stops every login from there.
void TestPlatformApi::loginThrottledPerAddress()
{
    // Each made-up name fails only once, so only the address-wide count grows toward
    // failuresPerAddress.
    const int limit = LoginThrottle::Limits().failuresPerAddress;
    for (int i = 0; i < limit; ++i)
        QCOMPARE(env_->login(QString("sprayed-%1").arg(i), "guess").error, 2005);
    // Once that count is reached, even the viewer's correct password from the same address is
    // refused.
    const ApiTestEnv::Reply refused = env_->login("viewer", env_->password("viewer"));
    QCOMPARE(refused.error, 2006);
    QVERIFY(refused.retryAfter.toInt() > 0);
}

// Only failures count, and a success clears its account's count, so a user
// who mistypes now and then is never locked out.
void TestPlatformApi::successfulLoginsNeverThrottled()
{
    // Each round makes limit-1 failures and then succeeds. With a limit of 5, three rounds make 12
    // failures for one account, which would pass the limit if a success did not clear the
    // account's count.
    const int limit = LoginThrottle::Limits().failuresPerAccountFromAddress;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i + 1 < limit; ++i)
            QCOMPARE(env_->login("viewer", "typo").error, 2005);
        QCOMPARE(env_->login("viewer", env_->password("viewer")).error, 0);
    }
    // limit+1 successful logins in a row must all pass, so successes are never counted.
    for (int i = 0; i < limit + 1; ++i)
        QCOMPARE(env_->login("viewer", env_->password("viewer")).error, 0);
}

// Guesses sent at one moment are throttled like guesses one after another:
// no more than the limit of them reach the password check. The guesses
// lock out their own address only: the account's owner, logging in from
// another address, still gets in.
void TestPlatformApi::guessesSentTogetherThrottled()
{
    // limit+3 guesses go out at once. Exactly limit of them may reach the password check and get
    // 2005, and the other three get 2006, even though none was answered before the others were
    // sent.
    const int limit = LoginThrottle::Limits().failuresPerAccountFromAddress;
    const int together = limit + 3;
    QList<ApiTestEnv::Prepared> guesses;
    for (int i = 0; i < together; ++i)
        guesses << env_->prepareLogin("host2", "guess-" + QString::number(i));
    QList<int> answers;
    for (const ApiTestEnv::Reply& reply : env_->sendTogether(guesses))
        answers << reply.error;
    QCOMPARE(answers.count(2005), limit);
    QCOMPARE(answers.count(2006), together - limit);

    const ApiTestEnv::Prepared owner = env_->prepareLogin("host2", env_->password("host2"));
    const ApiTestEnv::Reply elsewhere = env_->sendTogether({owner}, QHostAddress("127.0.0.2")).value(0);
    QVERIFY2(elsewhere.error == 0, qPrintable(elsewhere.msg));
    // From the default address the identical request, with the right password, is still refused
    // 2006.
    QCOMPARE(env_->sendTogether({owner}).value(0).error, 2006);
}

void TestPlatformApi::serverTime()
{
    // A plain GET with no token; the server time is in milliseconds and must be within 5 s of this
    // machine's clock.
    const ApiTestEnv::Reply reply = env_->fetch(env_->url("/time/server"));
    QCOMPARE(reply.error, 0);
    const double serverTime = reply.data.toObject().value("serverTime").toDouble();
    QVERIFY(qAbs(serverTime - QDateTime::currentMSecsSinceEpoch()) < 5000);
}

void TestPlatformApi::signedRequestAccepted_data()
{
    // Selects whether the signing fields travel as HTTP headers or as URL query items; both rows
    // expect success.
    QTest::addColumn<bool>("inQuery");
    QTest::newRow("headers") << false;
    QTest::newRow("query items") << true;
}

void TestPlatformApi::signedRequestAccepted()
{
    QFETCH(bool, inQuery);
    ApiTestEnv::Signing signing;
    signing.inQuery = inQuery;
    // The endpoint names the caller from the token, so userId must be the viewer's uid.
    const ApiTestEnv::Reply reply = env_->post("/im/usersig", {}, token(kViewer), signing);
    QCOMPARE(reply.error, 0);
    QCOMPARE(reply.data.toObject().value("userId").toString(), kViewer);
}

// A storm of signature requests at an instance that lets three in at once
// and one more every ten seconds: three are signed, the others are answered
// at once with HTTP 503 and a Retry-After naming when one would be let in,
// and the instance goes on answering everything else.
void TestPlatformApi::signatureStormAnsweredBusy()
{
    // The gate is set only around addInstance, so it applies to the added instance alone; the hook
    // is cleared right after so later instances get default settings.
    env_->tuneSettings = [](ApiServer::Settings& settings) { settings.signatureGate = {0, 0.1, 3, 2}; };
    // addInstance returns the new instance's index, and index 0 is the first instance, so a
    // positive value means it started.
    const int instance = env_->addInstance(std::chrono::milliseconds(0));
    env_->tuneSettings = nullptr;
    QVERIFY(instance > 0);
    env_->useInstance(instance);
    // This unique_ptr is a scope guard: its deleter only switches back to instance 0 and never
    // frees env_. Because of that, an early return from a failed QCOMPARE still leaves later cases
    // on the ungated instance.
    const std::unique_ptr<ApiTestEnv, std::function<void(ApiTestEnv*)>> backToFirst(
        env_.get(), [](ApiTestEnv* env) { env->useInstance(0); });

    const int together = 8;
    QList<ApiTestEnv::Prepared> storm;
    for (int i = 0; i < together; ++i)
        storm << env_->prepare("POST", "/im/usersig", {}, token(kViewer));
    // The trailing underscore is there because `signed` is a C++ keyword.
    int signed_ = 0;
    for (const ApiTestEnv::Reply& reply : env_->sendTogether(storm)) {
        if (reply.error == 0) {
            QCOMPARE(reply.data.toObject().value("userId").toString(), kViewer);
            ++signed_;
            continue;
        }
        // Each request not let in must be answered HTTP 503 with error 5001 rather than queued.
        QCOMPARE(reply.httpStatus, 503);
        QCOMPARE(reply.error, 5001);
        // With three let in at once and one more every ten seconds, the next opening is at most 10
        // s away; the lower bound of 2 is what this case demands.
        QVERIFY2(reply.retryAfter.toInt() >= 2 && reply.retryAfter.toInt() <= 10, reply.retryAfter.constData());
    }
    // Exactly the three requests the gate lets in at once are signed.
    QCOMPARE(signed_, 3);

    // The gate covers signatures only: server time and login still answer normally on the same
    // instance.
    QCOMPARE(env_->fetch(env_->url("/time/server")).error, 0);
    QCOMPARE(env_->login("host2", env_->password("host2")).error, 0);
    // No new signature has been let in since the storm, so a single request is still busy.
    QCOMPARE(env_->post("/im/usersig", {}, token(kViewer)).httpStatus, 503);
}

// Each kind selects one way of spoiling the request in authRefusals. The codes group by cause:
// 2001 token, 2002 signature, 2003 timestamp, 2004 nonce.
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

// Every row except notoken and changed sends /im/usersig signed with the viewer's token and
// spoiled in one way. The answer must be HTTP 200, carry the row's error and a message, and
// contain no signature.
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
    // The current time keeps this nonce apart from those of other cases. The first send must
    // succeed, and the identical second send below must be refused 2004.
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
        // postRaw sends the body with neither a token nor signing fields.
        reply = env_->postRaw("/im/usersig", "uid=100003");
    } else if (kind == "changed") {
        // Signed for the caller's own mute time, sent asking for another member's.
        signing.sentInstead = {{"groupId", "10001"}, {"uid", kGuest}};
        // The signature covers the viewer's own uid, but the guest's uid is what is sent, so the
        // server must check the signature against the fields it received.
        reply = env_->post("/group/shuttime", {{"groupId", "10001"}, {"uid", kViewer}}, tok, signing);
    } else {
        reply = env_->post("/im/usersig", {}, tok, signing);
    }
    QCOMPARE(reply.httpStatus, 200);
    QCOMPARE(reply.error, error);
    QVERIFY(!reply.msg.isEmpty());
    // Besides the error code, the raw body must not even contain a "sig" key, so no signature is
    // handed out on a refusal.
    QVERIFY(!reply.body.contains("\"sig\""));
}

// The signature must be a three-part JWT. The header says HS256, the claims name the guest, and it
// expires 24 h after issue with up to 60 s of slack. The third part must equal HMAC-SHA256 of
// "header.claims" under the key in the environment's JWK "k" field.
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
    // The lifetime must lie in (86340, 86400] seconds; the lower bound allows for time spent
    // between issuing and checking.
    QVERIFY2(lifetime > 24 * 3600 - 60 && lifetime <= 24 * 3600, qPrintable(QString::number(lifetime)));
    const QJsonObject jwk = QJsonDocument::fromJson(env_->jwk().toUtf8()).object();
    const QByteArray key = decode(jwk.value("k").toString());
    const QByteArray mac = QMessageAuthenticationCode::hash((parts[0] + "." + parts[1]).toUtf8(), key,
                                                            QCryptographicHash::Sha256);
    QCOMPARE(decode(parts[2]), mac);
}

// Read by the guest, a plain member. A known group answers status 1 with its info block, and the
// first of its two pinned entries must carry all five keys the window reads.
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
    // The online count is expected as text with a unit, not as a number.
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

// An unknown group is not an error here: the answer is error 0 with status 0 and an empty topList,
// whereas the black list refuses an unknown group with 3001.
void TestPlatformApi::baseInfoUnknownGroup()
{
    const ApiTestEnv::Reply reply = env_->get("/group/baseinfo", {{"groupId", "99999"}}, token(kGuest));
    QCOMPARE(reply.error, 0);
    QCOMPARE(reply.data.toObject().value("status").toInt(), 0);
    QVERIFY(reply.data.toObject().value("topList").toArray().isEmpty());
}

// Every row must be refused with 3003. Mute rows use a 600 s duration so that only rank, never
// input, can cause the refusal.
void TestPlatformApi::roleRefusals_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Params>("params");
    const Params muteOwner = {{"groupId", "10001"}, {"uid", kOwner}, {"duration", "600"}, {"isGlobe", "0"}};
    const Params muteViewer = {{"groupId", "10001"}, {"uid", kViewer}, {"duration", "600"}, {"isGlobe", "0"}};
    const Params muteAdmin = {{"groupId", "10001"}, {"uid", kAdmin}, {"duration", "600"}, {"isGlobe", "0"}};
    QTest::newRow("admin mutes owner") << kAdmin << "/group/black" << muteOwner;
    // The caller is the guest, whom roleRefusals promotes to administrator before each row, so two
    // administrators face each other.
    QTest::newRow("admin mutes another admin") << kGuest << "/group/black" << muteAdmin;
    QTest::newRow("admin unmutes owner") << kAdmin << "/group/black"
                                         << Params{{"groupId", "10001"}, {"uid", kOwner}, {"duration", "0"},
                                                   {"isGlobe", "0"}};
    QTest::newRow("member mutes member") << kViewer << "/group/black"
                                         << Params{{"groupId", "10001"}, {"uid", kGuest}, {"duration", "600"},
                                                   {"isGlobe", "0"}};
    // An administrator may not mute even himself.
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
    // This row goes through GET; roleRefusals picks the method by path.
    QTest::newRow("member reads black list") << kViewer << "/group/blacklist" << Params{{"groupId", "10001"}};
    QTest::newRow("member reads another's mute") << kViewer << "/group/shuttime"
                                                 << Params{{"groupId", "10001"}, {"uid", kGuest}};
    QTest::newRow("member sets slow mode") << kViewer << "/group/slowmode"
                                           << Params{{"groupId", "10001"}, {"seconds", "60"}};
    QTest::newRow("administrator of another group sets slow mode")
        << kViewer << "/group/slowmode" << Params{{"groupId", "10001"}, {"seconds", "3"}};
}

void TestPlatformApi::roleRefusals()
{
    QFETCH(QString, caller);
    QFETCH(QString, path);
    QFETCH(Params, params);
    // Guest is made a second administrator for the "another admin" row.
    env_->store().setRole("10001", kGuest.toLongLong(), 2);
    // The recall rows refer to message 42, archived as sent by the owner.
    env_->im().archive("10001", "42", kOwner.toStdString());
    // Row counts are taken before the call, so the checks below prove a refusal stored nothing.
    const qint64 mutes = env_->store().countRows("mutes");
    const qint64 recalls = env_->store().countRows("recalls");
    const ApiTestEnv::Reply reply = path == "/group/blacklist" ? env_->get(path, params, token(caller))
                                                                : env_->post(path, params, token(caller));
    QCOMPARE(reply.httpStatus, 200);
    QCOMPARE(reply.error, 3003);
    QVERIFY(!reply.msg.isEmpty());
    // A refusal must be decided before the IM server is asked anything.
    QVERIFY(env_->im().calls().isEmpty());
    QCOMPARE(env_->store().countRows("mutes"), mutes);
    QCOMPARE(env_->store().countRows("recalls"), recalls);
    // The owner keeps role 3 and the administrator role 2 whatever the row tried.
    QCOMPARE(env_->store().roleOf("10001", 100001), 3);
    QCOMPARE(env_->store().roleOf("10001", 100002), 2);
    // init does not reset slow mode. Zero holds here because roleRefusals is declared, and so
    // runs, before slowMode, which leaves slow mode set.
    QCOMPARE(env_->store().slowModeOf("10001"), 0);
}

// Every row starts from 10 s, set by the owner at the top of slowMode. Refused rows must therefore
// leave 10 stored: 7 is not an offered step, 120 is over a minute, and a 60 s change refused by
// the IM server is not kept.
void TestPlatformApi::slowMode_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("seconds");
    QTest::addColumn<bool>("imRefuses");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("stored");
    QTest::newRow("administrator, 30 s") << kAdmin << "30" << false << 0 << 30;
    QTest::newRow("owner, 3 s") << kOwner << "3" << false << 0 << 3;
    QTest::newRow("owner turns it off") << kOwner << "0" << false << 0 << 0;
    QTest::newRow("a step not offered") << kOwner << "7" << false << 1001 << 10;
    QTest::newRow("beyond a minute") << kAdmin << "120" << false << 1001 << 10;
    QTest::newRow("IM server refuses") << kAdmin << "60" << true << 4001 << 10;
}

// The mode the IM server enforces is the one base info tells every window.
void TestPlatformApi::slowMode()
{
    QFETCH(QString, caller);
    QFETCH(QString, seconds);
    QFETCH(bool, imRefuses);
    QFETCH(int, error);
    QFETCH(int, stored);
    QCOMPARE(env_->post("/group/slowmode", {{"groupId", "10001"}, {"seconds", "10"}}, token(kOwner)).error, 0);
    // The reset comes after the setup call, so it also drops that call's record; the calls checked
    // below are this row's alone.
    env_->im().reset(imRefuses);
    const ApiTestEnv::Reply reply = env_->post("/group/slowmode", {{"groupId", "10001"}, {"seconds", seconds}},
                                               token(caller));
    QCOMPARE(reply.error, error);
    QCOMPARE(env_->store().slowModeOf("10001"), stored);
    // Input refused with 1001 never reaches the IM server. Otherwise exactly one "slowmode 10001
    // N" call is made, even when the IM server refuses and the store keeps 10.
    QCOMPARE(env_->im().calls(), error == 1001 ? QStringList() : QStringList{"slowmode 10001 " + seconds});
    const ApiTestEnv::Reply info = env_->get("/group/baseinfo", {{"groupId", "10001"}}, token(kGuest));
    // The default of -1 makes a missing slowMode field fail even in rows that expect 0.
    QCOMPARE(info.data.toObject().value("info").toObject().value("slowMode").toInt(-1), stored);
}

// Type 1 promotes to role 2 and type 2 demotes to role 1. Each change goes to the IM server as
// "role group uid role", and the promotion also sends one notice.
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
    // Equal rank is not enough: the new administrator may not mute the other administrator.
    QCOMPARE(black(kViewer, kAdmin, "600").error, 3003);

    reply = env_->post("/group/admin", {{"groupId", "10001"}, {"uid", kViewer}, {"type", "2"}}, token(kOwner));
    QCOMPARE(reply.error, 0);
    QCOMPARE(env_->store().roleOf("10001", 100003), 1);
    QCOMPARE(env_->im().calls().last(), QString("role 10001 100003 1"));
}

// A 600 s mute must reach the IM server as an absolute end time in seconds. The muted member's own
// mute query, the administrator's black list, and finally a duration of "0" must all agree with
// that end time.
void TestPlatformApi::muteListAndLift()
{
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(black(kAdmin, kGuest, "600").error, 0);
    const QStringList call = env_->im().calls().value(0).split(' ');
    QCOMPARE(call.mid(0, 3), (QStringList{"mute", "10001", kGuest}));
    // The end time may be up to 2 s after before+600, which allows for a second boundary passing
    // during the request.
    QVERIFY(call.value(3).toLongLong() >= before + 600 && call.value(3).toLongLong() <= before + 602);

    const ApiTestEnv::Reply own = env_->post("/group/shuttime", {{"groupId", "10001"}, {"uid", kGuest}},
                                             token(kGuest));
    QCOMPARE(own.error, 0);
    // For shuttime, data is the end time itself, not an object.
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
    // After the lift, the black list must be empty again.
    QVERIFY(env_->get("/group/blacklist", {{"groupId", "10001"}}, token(kAdmin)).data.toArray().isEmpty());
}

void TestPlatformApi::permanentMute()
{
    // The owner outranks the administrator, and a mute of the largest length has no end.
    QCOMPARE(black(kOwner, kAdmin, "4294967295").error, 0);
    // The IM server is told -1 for a mute without end.
    QCOMPARE(env_->im().calls().value(0), QString("mute 10001 %1 -1").arg(kAdmin));
    QCOMPARE(env_->post("/group/shuttime", {{"groupId", "10001"}, {"uid", kAdmin}}, token(kAdmin)).data.toDouble(),
             -1.0);
    const QJsonArray list = env_->get("/group/blacklist", {{"groupId", "10001"}}, token(kOwner)).data.toArray();
    QCOMPARE(list.size(), 1);
    // The black list shows such a mute with expire 0, not -1.
    QCOMPARE(list.at(0).toObject().value("expire").toDouble(), 0.0);
    // Lifting it gives the administrator's role back on the IM server.
    QCOMPARE(black(kOwner, kAdmin, "0").error, 0);
    // Checked with contains, since the lift makes at least an unmute call before the role call.
    QVERIFY(env_->im().calls().contains(QString("role 10001 %1 2").arg(kAdmin)));
    QCOMPARE(env_->store().roleOf("10001", 100002), 2);
}

// The administrator recalls the guest's message and then his own; the guest reports a message.
// Each success must add exactly one row to its table.
void TestPlatformApi::recallAndReport()
{
    env_->im().archive("10001", "1700000000123456", kGuest.toStdString());
    env_->im().archive("10001", "7", kAdmin.toStdString());
    const qint64 recalls = env_->store().countRows("recalls");
    ApiTestEnv::Reply reply = env_->post("/group/recall", {{"groupId", "10001"}, {"uid", kGuest}, {"msgSeq", "1700000000123456"}},
                                         token(kAdmin));
    QCOMPARE(reply.error, 0);
    // takeback names the group, the sequence, the sender and then the recalling administrator.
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

// The sender the caller names is never trusted: the rank rule applies to the
// sender the IM server's archive names.
void TestPlatformApi::recallChecksTheRealSender_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("namedUid");
    QTest::addColumn<QString>("realSender"); // empty: not in the archive
    QTest::addColumn<bool>("imAnswers");
    QTest::addColumn<int>("error");
    QTest::newRow("admin names himself for the owner's message") << kAdmin << kAdmin << kOwner << true << 3003;
    QTest::newRow("admin names a member for the owner's message") << kAdmin << kGuest << kOwner << true << 3003;
    QTest::newRow("owner names himself for another's message") << kOwner << kOwner << kGuest << true << 1001;
    QTest::newRow("unknown message") << kAdmin << kGuest << QString() << true << 3004;
    QTest::newRow("the service's own notice") << kOwner << kOwner << "admin@velmo.localhost" << true << 3003;
    QTest::newRow("archive unreachable") << kAdmin << kGuest << kGuest << false << 4001;
}

void TestPlatformApi::recallChecksTheRealSender()
{
    QFETCH(QString, caller);
    QFETCH(QString, namedUid);
    QFETCH(QString, realSender);
    QFETCH(bool, imAnswers);
    QFETCH(int, error);
    // A fresh sequence per row, so no row can find a message archived by an earlier one.
    const QString seq = QString::number(++lastSeq_);
    if (!realSender.isEmpty())
        env_->im().archive("10001", seq.toStdString(), realSender.toStdString());
    // Archiving happens before the reset, and the rows that expect the real sender to be found
    // only pass if the reset keeps archived messages.
    env_->im().reset(!imAnswers);
    const qint64 recalls = env_->store().countRows("recalls");
    const Params fields = {{"groupId", "10001"}, {"uid", namedUid}, {"msgSeq", seq}};
    const ApiTestEnv::Reply reply = env_->post("/group/recall", fields, token(caller));
    QCOMPARE(reply.error, error);
    QVERIFY(!reply.msg.isEmpty());
    // No refused recall may reach the IM server or the recalls table.
    QVERIFY(env_->im().calls().isEmpty());
    QCOMPARE(env_->store().countRows("recalls"), recalls);
}

// A mute outlasts a change of role: the IM server keeps the member silent,
// and the end of the mute gives it the role the database holds by then.
void TestPlatformApi::roleChangeKeepsMute_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("endsByItself");
    QTest::newRow("made administrator, mute lifted") << "1" << false;
    QTest::newRow("made administrator, mute ends") << "1" << true;
    QTest::newRow("administrator removed, mute ends") << "2" << true;
}

void TestPlatformApi::roleChangeKeepsMute()
{
    QFETCH(QString, type);
    QFETCH(bool, endsByItself);
    // role is the role after the change. The viewer first gets the opposite one (3 - role): type
    // "1" starts from 1 and ends at 2, and type "2" starts from 2 and ends at 1.
    const int role = type == "1" ? 2 : 1;
    env_->store().setRole("10001", kViewer.toLongLong(), 3 - role);
    QCOMPARE(black(kOwner, kViewer, "600").error, 0);
    // Drops the mute call, so the check after the role change sees only what that change sent.
    env_->im().reset();

    const Params roleChange = {{"groupId", "10001"}, {"uid", kViewer}, {"type", type}};
    QCOMPARE(env_->post("/group/admin", roleChange, token(kOwner)).error, 0);
    QCOMPARE(env_->store().roleOf("10001", kViewer.toLongLong()), role);
    // While the member is muted, the role change is stored but not sent to the IM server.
    QVERIFY2(env_->im().calls().isEmpty(), qPrintable(env_->im().calls().join(", ")));
    const Params ownMute = {{"groupId", "10001"}, {"uid", kViewer}};
    QVERIFY(env_->post("/group/shuttime", ownMute, token(kViewer)).data.toDouble() > 0);

    // An end one second in the past leaves the lift to the environment's own sweeper; the other
    // branch lifts the mute directly.
    if (endsByItself)
        env_->store().setMute("10001", kViewer.toLongLong(), QDateTime::currentSecsSinceEpoch() - 1);
    else
        QCOMPARE(black(kOwner, kViewer, "0").error, 0);
    const QString unmute = QString("unmute 10001 %1").arg(kViewer);
    QTRY_VERIFY_WITH_TIMEOUT(env_->im().calls().contains(unmute), 10000);
    // The role follows the unmute in the same sweep, possibly a moment later.
    const QString restored = QString("role 10001 %1 2").arg(kViewer);
    // Only role calls recorded after the unmute count. indexOf cannot return -1 here, because the
    // unmute was just seen.
    const auto restoredAfterUnmute = [&] {
        const QStringList calls = env_->im().calls();
        return calls.mid(calls.indexOf(unmute) + 1).contains(restored);
    };
    // A promoted member must get role 2 back after the unmute. For a demoted member, no role-2
    // call may appear within 300 ms.
    if (role == 2) {
        QTRY_VERIFY_WITH_TIMEOUT(restoredAfterUnmute(), 5000);
    } else {
        QTest::qWait(300);
        QVERIFY(!restoredAfterUnmute());
    }
}

// One user cannot fill the database through the write endpoints.
void TestPlatformApi::writeQuotas()
{
    // The quotas are read from a default-constructed ApiServer::Settings, and perPost must divide
    // the event quota evenly.
    const ApiServer::Settings limits;
    // As many events as fit in one form post.
    const int perPost = 250;
    QCOMPARE(limits.eventsPerWindow % perPost, int64_t(0));
    QByteArray batch = "[";
    for (int i = 0; i < perPost; ++i)
        batch += QByteArray(i ? "," : "") + R"({"event":"e"})";
    batch += "]";
    // The guest fills his event quota exactly, e.g. 4 posts of 250 if the quota were 1000.
    for (int64_t sent = 0; sent < limits.eventsPerWindow; sent += perPost)
        QCOMPARE(env_->post("/report/intake", {{"events", batch}}, token(kGuest)).error, 0);
    const qint64 events = env_->store().countRows("events");
    // One event over the quota is refused with 1004, and nothing of it is stored.
    QCOMPARE(env_->post("/report/intake", {{"events", R"([{"event":"one more"}])"}}, token(kGuest)).error, 1004);
    QCOMPARE(env_->store().countRows("events"), events);
    // Another user's events still go in.
    QCOMPARE(env_->post("/report/intake", {{"events", R"([{"event":"x"}])"}}, token(kAdmin)).error, 0);

    const Params report = {{"groupId", "10001"}, {"msgSeq", "7"}, {"reason", "2"}};
    // The viewer's report quota is filled the same way, one row per post. Other cases use other
    // users for these quotas because nothing resets them.
    for (int64_t i = 0; i < limits.reportsPerWindow; ++i)
        QCOMPARE(env_->post("/group/report", report, token(kViewer)).error, 0);
    const qint64 reports = env_->store().countRows("reports");
    QCOMPARE(env_->post("/group/report", report, token(kViewer)).error, 1004);
    QCOMPARE(env_->store().countRows("reports"), reports);
}

// Posts sent at one moment cannot together pass a quota: exactly what is
// left of it is admitted, and the rest refused with nothing stored.
void TestPlatformApi::quotasHoldForPostsSentTogether_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Params>("params");
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("rowsPerPost");
    QTest::addColumn<int>("quota");
    const ApiServer::Settings limits;
    QTest::newRow("reports") << "/group/report" << Params{{"groupId", "10001"}, {"msgSeq", "9"}, {"reason", "1"}}
                             << "reports" << 1 << int(limits.reportsPerWindow);
    const int perPost = 250;
    QStringList batch;
    for (int i = 0; i < perPost; ++i)
        batch << R"({"event":"e"})";
    QTest::newRow("analytics events") << "/report/intake" << Params{{"events", "[" + batch.join(',') + "]"}}
                                      << "events" << perPost << int(limits.eventsPerWindow);
}

void TestPlatformApi::quotasHoldForPostsSentTogether()
{
    QFETCH(QString, path);
    QFETCH(Params, params);
    QFETCH(QString, table);
    QFETCH(int, rowsPerPost);
    QFETCH(int, quota);
    // host2 is used because no other case writes through these endpoints as that user.
    const int postsLeft = 3, together = 8;
    QCOMPARE(quota % rowsPerPost, 0);
    // Sequential posts leave exactly three posts of quota; with an event quota of 5000 and 250 per
    // post, that is 17 posts.
    for (int posted = 0; posted < quota / rowsPerPost - postsLeft; ++posted)
        QCOMPARE(env_->post(path, params, token(kHost2)).error, 0);
    const qint64 before = env_->store().countRows(table.toStdString());
    QList<ApiTestEnv::Prepared> posts;
    for (int i = 0; i < together; ++i)
        posts << env_->prepare("POST", path, params, token(kHost2));
    QList<int> answers;
    for (const ApiTestEnv::Reply& reply : env_->sendTogether(posts))
        answers << reply.error;
    // Of eight posts sent at once, exactly three are admitted, five get 1004, and the table grows
    // by three posts' rows.
    QCOMPARE(answers.count(0), postsLeft);
    QCOMPARE(answers.count(1004), together - postsLeft);
    QCOMPARE(env_->store().countRows(table.toStdString()), before + postsLeft * rowsPerPost);
}

// With the IM server refusing, both a mute and a promotion must answer 4001 and leave the store as
// it was.
void TestPlatformApi::imFailureChangesNothing()
{
    env_->im().reset(true);
    ApiTestEnv::Reply reply = black(kAdmin, kGuest, "600");
    QCOMPARE(reply.error, 4001);
    // Asked at the current time, muteUntil returns 0 for this member, so no mute was stored.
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
    // The environment's sweeper has up to 15 s to lift a 4 s mute.
    QTRY_VERIFY_WITH_TIMEOUT(env_->im().calls().contains(QString("unmute 10001 %1").arg(kGuest)), 15000);
    QCOMPARE(env_->post("/group/shuttime", {{"groupId", "10001"}, {"uid", kGuest}}, token(kGuest)).data.toDouble(),
             0.0);
    // With 0 as the time, muteUntil returns 0, so the row itself is gone and not merely in the
    // past.
    QCOMPARE(env_->store().muteUntil("10001", 100004, 0), int64_t(0));
}

// A mute whose end passed while no instance ran is lifted by the first sweep
// of a fresh instance; a second sweep has nothing left to do.
void TestPlatformApi::expiredMuteLiftedAfterRestart()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A second ApiStore on the same database plays the fresh instance. Group 10002 is used because
    // init only resets mutes in 10001.
    ApiStore restarted(env_->database());
    restarted.setMute("10002", 100004, now / 1000 - 30);
    restarted.setMute("10002", 100001, now / 1000 + 3600);
    // The sweeper records into its own RecordingModeration, so its calls do not show in
    // env_->im().
    RecordingModeration im;
    // With a one-hour period the sweeper does not run by itself during the case; only the
    // sweepOnce calls act.
    MuteSweeper sweeper(restarted, im, std::chrono::hours(1));
    // The test's own sweeper may have won the race; either way the mute is gone.
    const int lifted = sweeper.sweepOnce(now);
    QVERIFY(lifted == 1 || env_->im().calls().contains("unmute 10002 100004"));
    QCOMPARE(sweeper.sweepOnce(now), 0);
    QCOMPARE(restarted.muteUntil("10002", 100004, 0), int64_t(0));
    // The mute ending an hour from now is untouched, and it is removed below because init does not
    // clean group 10002.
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
    // This sweeper shares the environment's store and IM recorder, which is set to refuse.
    MuteSweeper sweeper(env_->store(), env_->im(), std::chrono::hours(1));
    // Nothing is lifted, and the mute is back with its exact end time.
    QCOMPARE(sweeper.sweepOnce(QDateTime::currentMSecsSinceEpoch()), 0);
    QCOMPARE(env_->store().muteUntil("10002", 100004, 0), int64_t(end));
    QCOMPARE(env_->im().tipsCount(), 0);

    env_->im().reset(false);
    // Once the IM server accepts, the environment's background sweeper lifts the mute within 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(env_->store().muteUntil("10002", 100004, 0), int64_t(0), 10000);
    // The mute is lifted once, with one unmute call and one notice.
    QCOMPARE(env_->im().calls().filter("unmute 10002 100004").size(), 1);
    QCOMPARE(env_->im().tipsCount(), 1);
}

// All rows are posted by the owner, so rank never causes a refusal. Most rows expect 1001 for
// malformed input. An id that parses but does not exist gets 3001 for a group and 3002 for a user.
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
    // One more than 4294967295, the largest duration that permanentMute shows is accepted.
    QTest::newRow("duration too large") << "/group/black" << blackWith("4294967296", "0") << 1001;
    QTest::newRow("missing duration") << "/group/black" << Params{{"groupId", "10001"}, {"uid", kGuest}, {"isGlobe", "0"}} << 1001;
    QTest::newRow("platform-wide mute") << "/group/black" << blackWith("600", "1") << 1001;
    // A uid given twice is refused rather than one of the two being picked.
    QTest::newRow("repeated field") << "/group/black"
                                    << Params{{"groupId", "10001"}, {"uid", kGuest}, {"uid", kViewer}, {"duration", "600"},
                                              {"isGlobe", "0"}}
                                    << 1001;
    QTest::newRow("admin type 3") << "/group/admin" << Params{{"groupId", "10001"}, {"uid", kGuest}, {"type", "3"}} << 1001;
    QTest::newRow("report reason 0") << "/group/report"
                                     << Params{{"groupId", "10001"}, {"msgSeq", "1"}, {"reason", "0"}} << 1001;
    // "1e5" is not plain digits and is refused, not read as 100000.
    QTest::newRow("recall seq not a number") << "/group/recall"
                                             << Params{{"groupId", "10001"}, {"uid", kGuest}, {"msgSeq", "1e5"}} << 1001;
}

// After any refusal there must be no IM call, no new report and no change to the guest's role.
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
    // The whole mutes table is counted, so this holds only if the earlier cases left no mute in
    // any group.
    QCOMPARE(env_->store().countRows("mutes"), qint64(0));
    QCOMPARE(env_->store().countRows("reports"), reports);
    QCOMPARE(env_->store().roleOf("10001", 100004), 1);
}

void TestPlatformApi::oversizedBody()
{
    for (const char* path : {"/group/report", "/report/intake"}) {
        // 70 KiB of padding is over the 64 KiB limit. Even with a token of "x", the answer is 413
        // with 1002, so size is checked before authentication.
        const ApiTestEnv::Reply reply = env_->postRaw(path, "token=x&pad=" + QByteArray(70 * 1024, 'a'));
        QCOMPARE(reply.httpStatus, 413);
        QCOMPARE(reply.error, 1002);
    }
}

// Every endpoint takes a form body up to the stated limit, and refuses a
// larger one with 413 and 1002 before its handler runs.
void TestPlatformApi::bodyLimit_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("caller"); // empty: an unsigned login
    QTest::addColumn<Params>("params");
    QTest::addColumn<int>("overBy");
    QTest::addColumn<int>("error");
    const Params report = {{"groupId", "10001"}, {"msgSeq", "11"}, {"reason", "3"}};
    const Params mute = {{"groupId", "10001"}, {"uid", kGuest}, {"duration", "600"}, {"isGlobe", "0"}};
    QTest::newRow("login at the limit") << "/user/login" << QString() << Params() << 0 << 0;
    QTest::newRow("login over it") << "/user/login" << QString() << Params() << 1 << 1002;
    QTest::newRow("report at the limit") << "/group/report" << kGuest << report << 0 << 0;
    QTest::newRow("report over it") << "/group/report" << kGuest << report << 1 << 1002;
    QTest::newRow("mute at the limit") << "/group/black" << kAdmin << mute << 0 << 0;
    QTest::newRow("mute over it") << "/group/black" << kAdmin << mute << 1 << 1002;
    QTest::newRow("user signature at the limit") << "/im/usersig" << kViewer << Params() << 0 << 0;
    QTest::newRow("intake over it") << "/report/intake" << kViewer << Params{{"events", R"([{"event":"a"}])"}}
                                    << 1 << 1002;
}

void TestPlatformApi::bodyLimit()
{
    QFETCH(QString, path);
    QFETCH(QString, caller);
    QFETCH(Params, params);
    QFETCH(int, overBy);
    QFETCH(int, error);
    // For signed endpoints the pad is an ordinary field, so it is signed with the rest. For the
    // login it is added to the raw body after preparation.
    const auto prepared = [&](int padding) {
        const Params padded = params + Params{{"pad", QString(padding, 'a')}};
        if (!caller.isEmpty())
            return env_->prepare("POST", path, padded, token(caller));
        ApiTestEnv::Prepared login = env_->prepareLogin("viewer", env_->password("viewer"));
        login.body += "&pad=" + QByteArray(padding, 'a');
        return login;
    };
    // The pad field is already present with zero padding, and each 'a' adds one byte. For a
    // 300-byte base body and overBy 1, padding is 65536 + 1 - 300 = 65237.
    const int padding = kBodyLimit + overBy - prepared(0).body.size();
    const ApiTestEnv::Prepared request = prepared(padding);
    // Confirms the arithmetic before sending, so a size drift fails here and not as a confusing
    // status.
    QCOMPARE(request.body.size(), kBodyLimit + overBy);
    const ApiTestEnv::Reply reply = env_->send(request);
    QCOMPARE(reply.httpStatus, error == 0 ? 200 : 413);
    // A body at the limit must succeed, not merely avoid 413.
    QVERIFY2(reply.error == error, qPrintable(reply.msg));
}

void TestPlatformApi::unknownRoute()
{
    // Unknown routes answer HTTP 404 and also carry error 1003 in the body.
    const ApiTestEnv::Reply reply = env_->fetch(env_->url("/no/such/endpoint"));
    QCOMPARE(reply.httpStatus, 404);
    QCOMPARE(reply.error, 1003);
}

void TestPlatformApi::cards()
{
    // Room and video cards need no token. An unknown numeric room gets 3004, a non-numeric one
    // 1001, and an unknown vid 3004.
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
    // All three stream qualities must point at this service's /media/ path.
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
    QCOMPARE(env_->fetch(env_->url("/www/img/avatar1.png")).httpStatus, 200);
    // A path that climbs out of /www/ must not be served.
    QVERIFY(env_->fetch(env_->url("/www/../api.sqlite")).httpStatus >= 400);
}

// stored is how many rows the batch adds. Every refused row expects 0, so a bad event refuses its
// whole batch.
void TestPlatformApi::analyticsIntake_data()
{
    QTest::addColumn<QString>("events");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("stored");
    QTest::newRow("batch") << R"([{"event":"110500G03.3.1","ext":{"_group_id":"10001"}},{"event":"110500G09.1.1"}])"
                           << 0 << 2;
    // The client's largest batch: 16 KiB of JSON, about twice that as a form.
    QStringList fullBatch;
    // Each of the 100 events carries 90 'x' characters, 9000 characters of text in all.
    for (int i = 0; i < 100; ++i)
        fullBatch << QString(R"({"event":"110500G09.1.1","ext":{"_group_id":"10001","text":"%1"}})").arg(QString(90, 'x'));
    QTest::newRow("full client batch") << "[" + fullBatch.join(',') + "]" << 0 << 100;
    QTest::newRow("not json") << "[{" << 1001 << 0;
    QTest::newRow("object instead of array") << R"({"event":"x"})" << 1001 << 0;
    QTest::newRow("event without code") << R"([{"event":"a"},{"ext":{}}])" << 1001 << 0;
    QTest::newRow("empty batch") << "[]" << 1001 << 0;
    // Form bodies are capped at 8 KiB by the HTTP library; both fit below that.
    const int depth = 600;
    // 600 levels of arrays inside ext must be refused, while the shallow nesting in the next row
    // is stored.
    QTest::newRow("nested too deeply") << R"([{"event":"a","ext":)" + QString(depth, '[') + QString(depth, ']') + "}]"
                                       << 1001 << 0;
    QTest::newRow("nested a little") << R"([{"event":"a","ext":{"k":[[1]]}}])" << 0 << 1;
    // Stored events are read again by other programs: only clean text.
    QTest::newRow("event repeating a key") << R"([{"event":"a","event":"b"}])" << 1001 << 0;
    QTest::newRow("led by a byte order mark") << QString(QChar(0xFEFF)) + R"([{"event":"a"}])" << 1001 << 0;
    QTest::newRow("text after the events") << R"([{"event":"a"}] [])" << 1001 << 0;
    // A single event with a 5000-character value is refused even though the batch holds one event.
    QTest::newRow("event too large") << R"([{"event":"a","ext":{"k":")" + QString(5000, 'x') + R"("}}])" << 1001 << 0;
}

// The viewer posts each batch, and the events table must grow by exactly the row's stored count.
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

// Refusals are shown to the user as they come, so each says what went wrong
// in the window's language.
void TestPlatformApi::refusalTexts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("wrong password") << "wrong password" << 2005 << "用户名或密码错误";
    QTest::newRow("field missing") << "field missing" << 1001 << "缺少参数：password";
    QTest::newRow("repeated field") << "repeated field" << 1001 << "参数重复：uid";
    QTest::newRow("expired token") << "expired token" << 2001 << "登录已过期，请重新登录";
    QTest::newRow("forged token") << "forged token" << 2001 << "登录信息无效，请重新登录";
    QTest::newRow("no signature") << "no signature" << 2002 << "请求签名缺失或格式有误";
    QTest::newRow("wrong signature") << "wrong signature" << 2002 << "请求签名错误";
    QTest::newRow("stale timestamp") << "stale timestamp" << 2003 << "请求时间与服务器时间相差过大，请校准电脑时间";
    QTest::newRow("replayed request") << "replayed request" << 2004 << "请勿重复提交请求";
    QTest::newRow("unknown group") << "unknown group" << 3001 << "该群聊不存在";
    QTest::newRow("unknown user") << "unknown user" << 3002 << "该用户不存在";
    QTest::newRow("member mutes") << "member mutes" << 3003 << "没有权限执行此操作";
    QTest::newRow("unknown message") << "unknown message" << 3004 << "该消息不存在";
    QTest::newRow("uid not the sender") << "uid not the sender" << 1001 << "该用户不是这条消息的发送者";
    QTest::newRow("platform-wide mute") << "platform-wide mute" << 1001 << "暂不支持全平台黑名单";
    QTest::newRow("IM server refuses") << "IM server refuses" << 4001 << "群聊服务器未能完成操作，请稍后再试";
    QTest::newRow("unknown video") << "unknown video" << 3004 << "该视频不存在";
    QTest::newRow("unknown live room") << "unknown live room" << 3004 << "该直播间不存在";
    QTest::newRow("no such endpoint") << "no such endpoint" << 1003 << "请求的接口不存在";
    QTest::newRow("events not JSON") << "events not JSON" << 1001 << "事件须为1到500个对象组成的JSON数组";
    QTest::newRow("events with a repeated key") << "events with a repeated key" << 1001
                                                 << "事件数据须为规范的JSON：不带字节顺序标记，键不重复";
}

// Each branch provokes one refusal through the same path a window would use, and then both the
// code and the message text are compared.
void TestPlatformApi::refusalTexts()
{
    QFETCH(QString, kind);
    QFETCH(int, error);
    QFETCH(QString, text);
    const Params mute = {{"groupId", "10001"}, {"uid", kGuest}, {"duration", "600"}, {"isGlobe", "0"}};
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    ApiTestEnv::Signing signing;
    ApiTestEnv::Reply reply;
    if (kind == "wrong password") {
        reply = env_->login("viewer", "wrong");
    } else if (kind == "field missing") {
        reply = env_->postRaw("/user/login", "username=viewer");
    } else if (kind == "repeated field") {
        // Prepending a uid to the mute fields sends uid twice, and the message must name the
        // repeated field.
        reply = env_->post("/group/black", Params{{"uid", kViewer}} + mute, token(kAdmin));
    } else if (kind == "expired token" || kind == "forged token") {
        // The expired token is genuine but one second past its end. The forged one is current but
        // made with a secret that is not the service's.
        const std::string secret = kind == "expired token" ? env_->tokenSecret().toStdString() : std::string(40, 'x');
        const int64_t expire = kind == "expired token" ? now / 1000 - 1 : now / 1000 + 600;
        reply = env_->post("/im/usersig", {}, QString::fromStdString(ShortTokenCodec(secret).issue(100003, expire)));
    } else if (kind == "no signature" || kind == "wrong signature" || kind == "stale timestamp") {
        signing.omit = kind == "no signature";
        signing.tamperSignature = kind == "wrong signature";
        signing.timestampMs = kind == "stale timestamp" ? now - 6 * 60 * 1000 : 0;
        reply = env_->post("/im/usersig", {}, token(kViewer), signing);
    } else if (kind == "replayed request") {
        // The same nonce is sent twice; only the second send is refused.
        signing.nonce = "twice-" + QString::number(now);
        QCOMPARE(env_->post("/im/usersig", {}, token(kViewer), signing).error, 0);
        reply = env_->post("/im/usersig", {}, token(kViewer), signing);
    } else if (kind == "unknown group") {
        reply = env_->get("/group/blacklist", {{"groupId", "99999"}}, token(kAdmin));
    } else if (kind == "unknown user") {
        reply = env_->post("/group/admin", {{"groupId", "10001"}, {"uid", "999"}, {"type", "1"}}, token(kOwner));
    } else if (kind == "member mutes") {
        reply = env_->post("/group/black", mute, token(kViewer));
    } else if (kind == "unknown message" || kind == "uid not the sender") {
        const QString seq = QString::number(++lastSeq_);
        if (kind == "uid not the sender")
            env_->im().archive("10001", seq.toStdString(), kViewer.toStdString());
        // The owner names the guest. In the second kind the message was archived as the viewer's
        // and gets 1001; in the first it was never archived and gets 3004.
        reply = env_->post("/group/recall", {{"groupId", "10001"}, {"uid", kGuest}, {"msgSeq", seq}}, token(kOwner));
    } else if (kind == "platform-wide mute") {
        Params everywhere = mute;
        // The last mute field is isGlobe, and setting it to "1" asks for a platform-wide mute.
        everywhere.last().second = "1";
        reply = env_->post("/group/black", everywhere, token(kAdmin));
    } else if (kind == "IM server refuses") {
        env_->im().reset(true);
        reply = env_->post("/group/black", mute, token(kAdmin));
    } else if (kind == "unknown video") {
        reply = env_->fetch(env_->url("/vod/room?vid=nope"));
    } else if (kind == "unknown live room") {
        reply = env_->fetch(env_->url("/live/room/9999"));
    } else if (kind == "no such endpoint") {
        reply = env_->fetch(env_->url("/no/such/endpoint"));
    } else if (kind == "events not JSON") {
        reply = env_->post("/report/intake", {{"events", "[{"}}, token(kViewer));
    } else if (kind == "events with a repeated key") {
        reply = env_->post("/report/intake", {{"events", R"([{"event":"a","event":"b"}])"}}, token(kViewer));
    }
    QCOMPARE(reply.error, error);
    QCOMPARE(reply.msg, text);
}

void TestPlatformApi::noRefusalTextIsAsciiOnly()
{
    // The environment returns the refusal texts it has served so far. More than 50 of them shows
    // that the earlier cases produced enough texts to check.
    const QStringList texts = env_->refusalTexts();
    QVERIFY(texts.size() > 50);
    for (const QString& text : texts) {
        // A text made only of code units below 0x80 is plain ASCII, so each text must be non-empty
        // and contain at least one other character.
        const bool asciiOnly = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
        QVERIFY2(!text.isEmpty() && !asciiOnly, qPrintable(text));
    }
}

// Creates a QCoreApplication without a GUI and runs the slots. The .moc include below is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestPlatformApi)
#include "tst_platform_api.moc"
