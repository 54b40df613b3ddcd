// The local stack working together: a user logs in to the platform service,
// gets an IM user signature the IM server accepts, and the service's
// moderation reaches every member's IM client in the form the IM library reads.
#include "ejabberd_moderation.h"
#include "im_provisioner.h"
#include "im_test_user.h"
#include "platform_call.h"
#include "stack_fixture.h"

#include <velmoclient/api_manager.h>

#include <QDateTime>
#include <QProcess>
#include <QSettings>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>
#include <memory>

namespace {

// The same application id the stack's environment file carries.
const quint64 kAppId = StackFixture::kAppId;
const QString kGroup = QStringLiteral("10001");

QString uidOf(const QString& name)
{
    // Name-to-uid table the assertions compare service replies against; unknown names give an
    // empty string.
    static const QMap<QString, QString> uids{{"anchor", "100001"}, {"moderator", "100002"}, {"viewer", "100003"},
                                             {"guest", "100004"},  {"host2", "100005"}};
    return uids.value(name);
}

// A group tip of this type about this user that arrived through the tips listener.
QJsonObject findTip(const ImTestUser& user, int type, const QString& uid, int from = 0)
{
    // from lets callers skip tips seen earlier; no match gives an empty object.
    for (int i = from; i < user.tips.size(); ++i) {
        const QJsonObject& tip = user.tips.at(i);
        if (tip.value("group_tips_elem_tip_type").toInt() == type
            && tip.value("group_tips_elem_user_array").toArray().contains(uid))
            return tip;
    }
    return {};
}

qint64 shutupTime(const QJsonObject& tip)
{
    // Reads the first member change entry; JSON numbers come as double, then cut to seconds.
    const QJsonObject change = tip.value("group_tips_elem_member_change_info_array").toArray().at(0).toObject();
    return qint64(change.value("group_tips_member_change_info_shutupTime").toDouble());
}

} // namespace

// One stack serves the whole test case, and IM clients made by member() stay logged in across test
// functions, so later tests see the tips and roles left by earlier ones.
class TestStack : public QObject
{
    Q_OBJECT

private:
    StackFixture stack;
    // Declared after stack, so it binds to the fixture's folder once that exists.
    QTemporaryDir& dir = stack.dir;
    // Cleared in cleanupTestCase before stack.stop(), so every IM client is destroyed before the
    // servers go.
    std::map<QString, std::unique_ptr<ImTestUser>> members;

    QString token(const QString& name) { return stack.token(name); }

    QString userSig(const QString& name)
    {
        // Any failure on the way yields an empty signature.
        return PlatformCall(ApiUserSig).call(true, {}, token(name)).data.toObject().value("sig").toString();
    }

    // The user's IM client, logged in with the service's signature and in the group.
    ImTestUser* member(const QString& name)
    {
        // operator[] inserts an empty slot; if ImTestUser::member fails the slot stays null,
        // member() returns null and the next call tries again.
        auto& slot = members[name];
        if (!slot)
            slot = ImTestUser::member(kAppId, dir.filePath("im/" + name), uidOf(name), userSig(name), kGroup);
        return slot.get();
    }

    PlatformCall::Reply post(ApiIdentity id, const QString& caller, const PlatformCall::Params& fields)
    {
        return PlatformCall(id).call(true, fields, token(caller));
    }

    QString affiliation(const QString& uid)
    {
        // Reads the room's affiliations from the IM server's admin API; a uid not listed gives
        // "none".
        const auto result = stack.server->callApi("get_room_affiliations", {{"name", kGroup}, {"service", stack.server->mucDomain()}});
        for (const QJsonValue& v : result.body.toArray()) {
            if (v.toObject().value("username").toString() == uid)
                return v.toObject().value("affiliation").toString();
        }
        return "none";
    }

private slots:
    void initTestCase()
    {
        // The fixture's error text becomes the failure message.
        QVERIFY2(stack.start(), qPrintable(stack.errorString()));
    }

    void cleanupTestCase()
    {
        // IM clients go before the stack they are connected to.
        members.clear();
        stack.stop();
    }

    // Every endpoint of the stack's environment file is a route of the
    // service: unsigned calls may be refused, never answered "no such endpoint".
    void everyEnvironmentPathIsARoute_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("usePost");
        QTest::addColumn<int>("error");
        // Column error is the envelope's error code expected for an unsigned call; each row needs
        // an envelope, never an unknown route.
        QTest::newRow("server time") << int(ApiServerTime) << false << 0;
        QTest::newRow("report intake") << int(ApiReportIntake) << true << 2001;
        QTest::newRow("video streams") << int(ApiVodStream) << true << 2001;
        QTest::newRow("video card") << int(ApiVodRoom) << false << 0;
        QTest::newRow("report") << int(ApiReport) << true << 2001;
        QTest::newRow("black list") << int(ApiBlackList) << false << 2001;
    }

    void everyEnvironmentPathIsARoute()
    {
        QFETCH(int, id);
        QFETCH(bool, usePost);
        QFETCH(int, error);
        PlatformCall::Params fields;
        // The video card endpoint needs vid, here the seeded v1001.
        if (id == ApiVodRoom)
            fields.append(qMakePair(QString("vid"), QString("v1001")));
        // The data table stores ids as int, so the row's value is cast back.
        QCOMPARE(PlatformCall(ApiIdentity(id)).call(usePost, fields).error, error);
    }

    void liveRoomCardPathTakesTheRoomId()
    {
        // The client appends the room id to the path of endpoint 25.
        class RoomCard : public PlatformCall
        {
        public:
            RoomCard() : PlatformCall(ApiRoomInfo) {}
            // Appends the room id 8001 to the environment's path, as the client does.
            QString path() const override { return PlatformCall::path() + "8001"; }
        } card;
        const auto reply = card.call(false, {});
        QCOMPARE(reply.error, 0);
        QCOMPARE(reply.data.toObject().value("room_id").toInt(), 8001);
    }

    void userSignatureOpensTheImServer()
    {
        // Logs in with the password the seeder produced for anchor.
        const auto login = PlatformCall(ApiLogin).call(true, {{"username", "anchor"}, {"password", stack.passwords["anchor"]}});
        QCOMPARE(login.error, 0);
        QCOMPARE(login.data.toObject().value("uid").toString(), QString("100001"));
        const auto sig = PlatformCall(ApiUserSig).call(true, {}, login.data.toObject().value("token").toString());
        QCOMPARE(sig.error, 0);
        QCOMPARE(sig.data.toObject().value("userId").toString(), QString("100001"));

        ImTestUser anchor(kAppId, dir.filePath("im/sig-check"));
        QCOMPARE(anchor.login("100001", sig.data.toObject().value("sig").toString()).code, 0);
        // The signature names its user: nobody else logs in with it.
        ImTestUser other(kAppId, dir.filePath("im/sig-other"));
        // A signature for 100001 used by 100002 is refused with code 6206.
        QCOMPARE(other.login("100002", sig.data.toObject().value("sig").toString()).code, 6206);
    }

    // Seeding again (the rooms exist by now) keeps every room as the database says.
    void provisioningRunsAgain()
    {
        // Provisioning again on existing rooms must succeed and leave their options and roles as
        // the database holds them.
        QVERIFY(ImProvisioner(*stack.store, *stack.im, stack.publicUrl).run(ApiServer::nowMs() / 1000));
        const auto options = stack.server->callApi("get_room_options", {{"name", kGroup}, {"service", stack.server->mucDomain()}});
        QVERIFY(options.ok);
        QCOMPARE(options.body.toObject().value("title").toString(), QString::fromStdString(stack.store->group("10001")->name));
        QCOMPARE(options.body.toObject().value("moderated").toString(), QString("true"));
        QCOMPARE(options.body.toObject().value("members_by_default").toString(), QString("false"));
        // Seeded roles: anchor owns the room, moderator is admin, guest a plain member.
        QCOMPARE(affiliation("100001"), QString("owner"));
        QCOMPARE(affiliation("100002"), QString("admin"));
        QCOMPARE(affiliation("100004"), QString("member"));
    }

    void baseInfoMatchesTheProvisionedRoom()
    {
        // The platform's view of group 10001 as the viewer sees it, compared below with the IM
        // server's.
        const auto base = PlatformCall(ApiBaseInfo).call(false, {{"groupId", kGroup}}, token("viewer"));
        QCOMPARE(base.error, 0);
        const QJsonObject info = base.data.toObject().value("info").toObject();
        const QJsonArray topList = base.data.toObject().value("topList").toArray();
        QVERIFY(!topList.isEmpty());

        ImTestUser* viewer = member("viewer");
        QVERIFY(viewer);
        // wait() hands the library call a completion and blocks until it reports.
        const auto reply = viewer->wait([&](ImClient::Completion done) {
            return viewer->client.getGroupInfo(QJsonDocument(QJsonArray{kGroup}).toJson(), done);
        });
        QCOMPARE(reply.code, 0);
        const QJsonObject group = reply.array().at(0).toObject().value("get_groups_info_result_info").toObject();
        QCOMPARE(group.value("group_detial_info_group_name").toString(), info.value("groupName").toString());
        QCOMPARE(group.value("group_detial_info_introduction").toString(), info.value("profile").toString());
        QCOMPARE(group.value("group_detial_info_notification").toString(),
                 topList.at(0).toObject().value("content").toString());
        // Profiles come from the provisioned vCards.
        const auto profiles = viewer->wait([&](ImClient::Completion done) {
            return viewer->client.getUserProfiles(
                QJsonDocument(QJsonObject{{"friendship_getprofilelist_param_identifier_array", QJsonArray{"100001"}},
                                          {"friendship_getprofilelist_param_force_update", true}})
                    .toJson(),
                done);
        });
        QCOMPARE(profiles.code, 0);
        const QJsonObject profile = profiles.array().at(0).toObject();
        // The nickname seeded into anchor's vCard.
        QCOMPARE(profile.value("user_profile_nick_name").toString(), QString("主播小林"));
        QVERIFY(profile.value("user_profile_face_url").toString().endsWith("/www/img/avatar1.png"));
    }

    void muteReachesEveryMemberAndEndsByItself()
    {
        ImTestUser* anchor = member("anchor");
        ImTestUser* moderator = member("moderator");
        ImTestUser* viewer = member("viewer");
        QVERIFY(anchor && moderator && viewer);
        // Counted before the mute, so the later search can start after the mute tip.
        const int tipsBefore = viewer->tips.size();
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        // A mute of six seconds on viewer, issued by the moderator.
        QCOMPARE(post(ApiSetBlack, "moderator", {{"groupId", kGroup}, {"uid", "100003"}, {"duration", "6"},
                                                 {"isGlobe", "0"}}).error,
                 0);
        for (ImTestUser* user : {anchor, moderator, viewer}) {
            QTRY_VERIFY_WITH_TIMEOUT(!findTip(*user, 7, "100003").isEmpty(), 15000);
            const qint64 until = shutupTime(findTip(*user, 7, "100003"));
            // The end time must lie six seconds after some moment between before and now.
            QVERIFY2(until >= before + 6 && until <= QDateTime::currentSecsSinceEpoch() + 6, qPrintable(QString::number(until)));
        }
        // While muted the IM server refuses the viewer's message with code 10017.
        QCOMPARE(viewer->sendText(kGroup, "while muted").code, 10017);
        // ShutTime answers with a positive value while the mute lasts.
        QCOMPARE(post(ApiShutTime, "viewer", {{"groupId", kGroup}, {"uid", "100003"}}).data.toInt() > 0, true);

        // The service lifts the mute at its end and says so.
        QTRY_VERIFY_WITH_TIMEOUT(!findTip(*viewer, 7, "100003", tipsBefore + 1).isEmpty(), 20000);
        // The second tip carries shutupTime 0.
        QCOMPARE(shutupTime(findTip(*viewer, 7, "100003", tipsBefore + 1)), qint64(0));
        QCOMPARE(affiliation("100003"), QString("member"));
        QCOMPARE(viewer->sendText(kGroup, "free again").code, 0);
        // The moderator receives the viewer's message once the mute is gone.
        QVERIFY(!moderator->waitForText("free again").isEmpty());
    }

    void ownerMakesAnAdministrator()
    {
        ImTestUser* anchor = member("anchor");
        ImTestUser* guest = member("guest");
        QVERIFY(anchor && guest);
        // anchor asks with type 1 for guest, uid 100004.
        QCOMPARE(post(ApiSetAdmin, "anchor", {{"groupId", kGroup}, {"uid", "100004"}, {"type", "1"}}).error, 0);
        for (ImTestUser* user : {anchor, guest}) {
            QTRY_VERIFY_WITH_TIMEOUT(!findTip(*user, 4, "100004").isEmpty(), 15000);
            // The tip names anchor, 100001, as the operator.
            QCOMPARE(findTip(*user, 4, "100004").value("group_tips_elem_op_user").toString(), QString("100001"));
        }
        QCOMPARE(affiliation("100004"), QString("admin"));
    }

    void recallBySequence()
    {
        ImTestUser* anchor = member("anchor");
        ImTestUser* viewer = member("viewer");
        QVERIFY(anchor && viewer);
        const auto sent = viewer->sendText(kGroup, "please take this back");
        QCOMPARE(sent.code, 0);
        // The sequence the IM server gave the sent message, which the recall names.
        const quint64 seq = quint64(sent.object().value("message_seq").toDouble());
        QVERIFY(seq > 0);
        QVERIFY(!anchor->waitForText("please take this back").isEmpty());

        // The moderator recalls the viewer's message by its sequence.
        QCOMPARE(post(ApiRecall, "moderator", {{"groupId", kGroup}, {"uid", "100003"}, {"msgSeq", QString::number(seq)}}).error,
                 0);
        for (ImTestUser* user : {anchor, viewer}) {
            QTRY_VERIFY_WITH_TIMEOUT(std::any_of(user->revokes.cbegin(), user->revokes.cend(),
                                                 [seq](const QJsonObject& r) {
                                                     // A revoke matches when its locator's unique id
                                                     // equals the sequence.
                                                     return quint64(r.value("message_locator_unique_id").toDouble()) == seq;
                                                 }),
                                     15000);
        }
        int status = 0;
        // Looks through the last 20 history messages for the recalled one; 0 remains if it is not
        // found.
        for (const QJsonValue& v : anchor->history(kGroup, 20).array()) {
            if (quint64(v.toObject().value("message_unique_id").toDouble()) == seq)
                status = v.toObject().value("message_status").toInt();
        }
        // The recalled message shows status 6 in history.
        QCOMPARE(status, 6);
    }

    // The parent client logs in through the service and hands the reply to
    // the chat room (here a stand-in that prints what it receives).
    void parentClientLogsInThroughTheService_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("rightPassword");
        QTest::newRow("guest") << "guest" << true;
        QTest::newRow("wrong password") << "viewer" << false;
    }

    void parentClientLogsInThroughTheService()
    {
        QFETCH(QString, user);
        QFETCH(bool, rightPassword);
        // The seeder's password file in the state folder.
        QString passwordFile = dir.filePath("state/seed-passwords.ini");
        if (!rightPassword) {
            passwordFile = dir.filePath("wrong-passwords.ini");
            // A separate file giving the user a password the service does not accept.
            QSettings(passwordFile, QSettings::IniFormat).setValue("users/" + user, "not-the-password");
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Keeps the client's data inside this run's folder.
        environment.insert("XDG_DATA_HOME", dir.filePath("live-data"));
        QProcess live;
        live.setProcessEnvironment(environment);
        live.setProcessChannelMode(QProcess::MergedChannels);
        // The process id in the instance name keeps parallel runs apart.
        const QString instance = QString("stack-test-%1-%2").arg(user).arg(QCoreApplication::applicationPid());
        // The chat room child is the echo program, which prints each message it receives.
        live.start(VELMO_LIVE_PATH, {"--chatroom=" ECHO_CHILD_PATH, "--instance-name=" + instance,
                                     "--pcenv=local", "--user=" + user, "--password-file=" + passwordFile,
                                     "--cmd=login", "--cmd=user"});
        QVERIFY(live.waitForStarted());
        QByteArray output;
        // Success shows as "message 22", failure as a line containing "platform login of".
        const QByteArray awaited = rightPassword ? "message 22" : "platform login of";
        // Each poll appends what the client printed since the last poll and searches the whole
        // output.
        QVERIFY(QTest::qWaitFor([&] { return (output += live.readAll()).contains(awaited); }, 20000));
        // The client quits on a line on standard input; its remaining output is read after it
        // ends.
        live.write("quit\n");
        QVERIFY(live.waitForFinished(10000));
        output += live.readAll();

        QJsonObject login, info;
        for (const QByteArray& line : output.split('\n')) {
            // mid(11) drops the 11 characters of "message 20 ", leaving the JSON.
            if (line.startsWith("message 20 "))
                login = QJsonDocument::fromJson(line.mid(11)).object().value("token").toObject();
            if (line.startsWith("message 22 "))
                info = QJsonDocument::fromJson(line.mid(11)).object();
        }
        if (!rightPassword) {
            QVERIFY(login.isEmpty());
            // The wrong password must not appear anywhere in the client's output.
            QVERIFY(!output.contains("not-the-password"));
            return;
        }
        QCOMPARE(login.value("uid").toString(), uidOf(user));
        // The seeded nickname of guest.
        QCOMPARE(login.value("nickname").toString(), QString("路人甲"));
        QVERIFY(login.value("expire").toDouble() > QDateTime::currentSecsSinceEpoch());
        // The token the chat room gets is one the service takes.
        QCOMPARE(PlatformCall(ApiUserSig).call(true, {}, login.value("token").toString()).error, 0);
        QCOMPARE(info.value("roomId").toString(), QString("0"));
        QCOMPARE(info.value("hasPhone").toBool(), false);
    }

    // Without the stack's CA the admin API's certificate is not trusted, and
    // the change is reported as refused instead of being made unchecked.
    void adminApiNeedsTheStackCa()
    {
        EjabberdModeration::Settings settings;
        settings.apiUrl = stack.server->settings().value("VELMO_XMPP_API_URL").toStdString();
        settings.adminJid = stack.server->adminJid().toStdString();
        settings.adminPassword = stack.server->adminPassword().toStdString();
        settings.imDomain = stack.server->domain().toStdString();
        settings.mucService = stack.server->mucDomain().toStdString();
        // The settings lack caFile, so setMute must return false.
        QVERIFY(!EjabberdModeration(settings).setMute(kGroup.toStdString(), "100005", -1));
        // host2 stays a plain member: nothing was changed.
        QCOMPARE(affiliation("100005"), QString("member"));
    }

    void memberCannotMute()
    {
        ImTestUser* viewer = member("viewer");
        ImTestUser* host2 = member("host2");
        QVERIFY(viewer && host2);
        const int tipsBefore = viewer->tips.size();
        const auto refused = post(ApiSetBlack, "host2", {{"groupId", kGroup}, {"uid", "100003"}, {"duration", "600"},
                                                         {"isGlobe", "0"}});
        // host2 is refused with error 3003 and the viewer stays a member.
        QCOMPARE(refused.error, 3003);
        QCOMPARE(affiliation("100003"), QString("member"));
        // ShutTime answers 0: no mute was set.
        QCOMPARE(post(ApiShutTime, "moderator", {{"groupId", kGroup}, {"uid", "100003"}}).data.toInt(), 0);
        QCOMPARE(viewer->sendText(kGroup, "still allowed").code, 0);
        QVERIFY(!host2->waitForText("still allowed").isEmpty());
        // No group tip reached the viewer.
        QCOMPARE(viewer->tips.size(), tipsBefore);
    }
};

QTEST_GUILESS_MAIN(TestStack)
#include "tst_stack.moc"
