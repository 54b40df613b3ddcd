#include "ejabberd_fixture.h"
#include "im_test_user.h"
#include "message_codec.h"
#include "sender_role.h"
#include "test_xmpp_client.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QImage>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <memory>

namespace {

const quint64 kAppId = 1400000777;
const int kServerRetractSeconds = 4;

QJsonObject textElem(const QString& text)
{
    return {{"elem_type", 0}, {"text_elem_content", text}};
}

QString firstText(const QJsonObject& message)
{
    return message.value("message_elem_array").toArray().at(0).toObject().value("text_elem_content").toString();
}

quint64 uniqueId(const QJsonObject& message)
{
    return quint64(message.value("message_unique_id").toDouble());
}

// The role the window's badge and menu follow; -1 when the custom data has none.
int adminIdentity(const QJsonObject& message)
{
    const QByteArray custom = message.value("message_cloud_custom_str").toString().toUtf8();
    return QJsonDocument::fromJson(custom).object().value("admin_identity").toInt(-1);
}

// Every text a reader may be shown of a delivered message: its strings,
// and those of strings the program reads as JSON in turn (the custom string
// with its reply quote), read as the program reads them.
QStringList shownTexts(const QJsonValue& value)
{
    QStringList out;
    if (value.isArray()) {
        for (const QJsonValue& v : value.toArray())
            out += shownTexts(v);
    } else if (value.isObject()) {
        for (const QJsonValue& v : value.toObject())
            out += shownTexts(v);
    }
    if (!value.isString())
        return out;
    const QJsonDocument inner = QJsonDocument::fromJson(value.toString().toUtf8());
    return QStringList{value.toString()} + (inner.isObject() ? shownTexts(inner.object())
                                            : inner.isArray() ? shownTexts(inner.array()) : QStringList{});
}

} // namespace

class TestImSdk : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<EjabberdFixture> server;
    QTemporaryDir dataDir;
    int roomCounter = 0;

    QString newRoom(const QMap<QString, QString>& options = {})
    {
        const QString name = QString("group%1").arg(++roomCounter);
        return server->createRoom(name, options) ? name : QString();
    }

    std::unique_ptr<ImTestUser> user(const QString& id)
    {
        return ImTestUser::loggedIn(kAppId, dataDir.filePath(id), id, server->mintJwt(id, 600));
    }

    std::unique_ptr<ImTestUser> member(const QString& id, const QString& group)
    {
        return ImTestUser::member(kAppId, dataDir.filePath(id), id, server->mintJwt(id, 600), group);
    }

    bool adminSend(const QString& group, const QString& innerXml, const QString& id = "tip")
    {
        const QString stanza = QString("<message type='groupchat' to='%1' id='%2'>%3</message>")
                                   .arg(server->roomJid(group), id, innerXml);
        const auto r = server->callApi("send_stanza", {{"from", server->adminJid()},
                                                       {"to", server->roomJid(group)},
                                                       {"stanza", stanza}});
        if (!r.ok)
            qWarning("send_stanza: %d %s %s", r.httpStatus, qPrintable(r.error),
                     QJsonDocument::fromVariant(r.body.toVariant()).toJson().constData());
        return r.ok;
    }

    // Stops or starts the fixture's server in place: same state, same ports.
    bool runServerScript(const QString& script)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELMO_STATE_DIR", server->stateDir());
        environment.insert("VELMO_RETRACT_WINDOW", QString::number(kServerRetractSeconds));
        // The server comes back as the fixture started it: with the flood
        // shield off, since these members send as fast as they can.
        environment.insert("VELMO_FLOOD_COUNT", "0");
        environment.insert("VELMO_REPEAT_WINDOW", "0");
        environment.insert("VELMO_EJABBERD_EBIN", VELMO_EJABBERD_EBIN_DIR);
        for (const char* key : {"VELMO_XMPP_PORT", "VELMO_XMPP_HTTP_PORT", "VELMO_WORDS_FILE"})
            environment.remove(key);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("bash", {QStringLiteral(VELMO_EJABBERD_SCRIPTS_DIR) + '/' + script, server->stateDir()});
        const bool ok = process.waitForFinished(90000) && process.exitCode() == 0;
        if (!ok)
            qWarning("%s: %s", qPrintable(script), process.readAll().constData());
        return ok;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dataDir.isValid());
        EjabberdFixture::Options options;
        options.bannedWords = QStringList{"verboten"};
        options.retractWindowSeconds = kServerRetractSeconds;
        server = std::make_unique<EjabberdFixture>(options);
        QVERIFY2(server->start(), qPrintable(server->errorString()));
        QVERIFY(ImTestUser::useServer(*server, dataDir.filePath("environments.ini"), kAppId));
    }

    void cleanupTestCase() { server.reset(); }

    void initNeedsKnownApplication()
    {
        ImClient client;
        QVERIFY(client.init(42, "{}") != 0);
        QCOMPARE(client.login("x", "y", nullptr), 6013);
    }

    void loginWithSignature_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        QTest::newRow("valid") << "valid" << 0;
        QTest::newRow("expired") << "expired" << 6206;
        QTest::newRow("other user's") << "other" << 6206;
    }

    void loginWithSignature()
    {
        QFETCH(QString, kind);
        QFETCH(int, code);
        ImTestUser u(kAppId, dataDir.filePath("login"));
        QCOMPARE(u.client.loginStatus(), 3);
        const QString sig = kind == "valid" ? server->mintJwt("lena", 60)
                            : kind == "expired" ? server->mintJwt("lena", -60)
                                                : server->mintJwt("otto", 60);
        const auto r = u.login("lena", sig);
        QVERIFY(r.answered);
        QCOMPARE(r.code, code);
        QCOMPARE(u.client.loginStatus(), code == 0 ? 1 : 3);
        QTRY_VERIFY(!u.networkStatuses.isEmpty());
        QCOMPARE(u.networkStatuses.first(), 2);
        QTRY_COMPARE(u.networkStatuses.last(), code == 0 ? 0 : 3);
        // The signature is a secret: it must not reach the log.
        QFile log(dataDir.filePath("login/log/imsdk_" + QDate::currentDate().toString("yyyyMMdd") + ".log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(!log.readAll().contains(sig.toUtf8()));
    }

    // Two windows of the same user asking to log in at once: the second
    // login joins the first, and both hear its result; once logged in, a
    // further login of that user succeeds at once. Another user's login
    // while one runs is still refused.
    void aSecondLoginWhileOneRunsJoinsIt()
    {
        ImTestUser u(kAppId, dataDir.filePath("login-twice"));
        const QString sig = server->mintJwt("lena", 60);
        QList<int> codes;
        auto record = [&codes](int code, const QString&, const QByteArray&) { codes.append(code); };
        QCOMPARE(u.client.login("lena", sig, record), 0);
        QCOMPARE(u.client.loginStatus(), 2);
        QCOMPARE(u.client.login("lena", server->mintJwt("lena", 60), record), 0);
        QCOMPARE(u.client.login("otto", server->mintJwt("otto", 60), record), 6017);
        QTRY_COMPARE(codes.size(), 2);
        QCOMPARE(codes, QList<int>({0, 0}));
        QCOMPARE(u.client.loginStatus(), 1);
        QCOMPARE(u.login("lena", sig).code, 0);
    }

    // Sets an affiliation the way the platform service does, with the mute end
    // members read from the member list.
    bool setMember(const QString& group, const QString& user, const QString& affiliation, qint64 muteUntil = 0)
    {
        return server->callApi("velmo_set_affiliation", {{"name", group},
                                                         {"service", server->roomJid(group).section('@', 1)},
                                                         {"jid", user + '@' + server->domain()},
                                                         {"affiliation", affiliation},
                                                         {"mute_until", double(muteUntil)}}).ok;
    }

    QJsonObject groupDetail(ImTestUser& u, const QString& group)
    {
        const auto info = u.wait([&](ImClient::Completion done) {
            return u.client.getGroupInfo(QJsonDocument(QJsonArray{group}).toJson(), done);
        });
        const QJsonObject entry = info.array().at(0).toObject();
        if (info.code != 0 || entry.value("get_groups_info_result_code").toInt() != 0)
            return {};
        return entry.value("get_groups_info_result_info").toObject();
    }

    QMap<QString, QJsonObject> memberPage(ImTestUser& u, const QString& group, qint64 nextSeq, qint64* next,
                                          const QStringList& only = {})
    {
        QJsonObject param{{"group_get_members_info_list_param_group_id", group},
                          {"group_get_members_info_list_param_next_seq", double(nextSeq)}};
        if (!only.isEmpty())
            param.insert("group_get_members_info_list_param_identifier_array", QJsonArray::fromStringList(only));
        const auto page = u.wait([&](ImClient::Completion done) {
            return u.client.getMembers(QJsonDocument(param).toJson(), done);
        });
        if (page.code != 0)
            qWarning("member list: %d %s", page.code, qPrintable(page.desc));
        QMap<QString, QJsonObject> members;
        *next = page.code == 0 ? qint64(page.object().value("group_get_memeber_info_list_result_next_seq").toDouble())
                               : -1;
        for (const QJsonValue& v : page.object().value("group_get_memeber_info_list_result_info_array").toArray())
            members.insert(v.toObject().value("group_member_info_identifier").toString(), v.toObject());
        return members;
    }

private slots:
    void joinInfoAndMembers()
    {
        const QString group = newRoom({{"title", "Evening Show"}, {"description", "All about the show"},
                                       {"moderated", "true"}, {"members_by_default", "false"}});
        QVERIFY(!group.isEmpty());
        QVERIFY(server->callApi("set_vcard", {{"user", "amy"}, {"host", server->domain()}, {"name", "NICKNAME"},
                                              {"content", "Amy A."}}).ok);
        QVERIFY(server->callApi("set_vcard2", {{"user", "amy"}, {"host", server->domain()}, {"name", "PHOTO"},
                                               {"subname", "EXTVAL"}, {"content", "https://img.example/amy.png"}}).ok);
        const qint64 muteEnd = QDateTime::currentSecsSinceEpoch() + 3600;
        QVERIFY(setMember(group, "amy", "member"));
        QVERIFY(setMember(group, "ben", "admin"));
        QVERIFY(setMember(group, "olga", "owner"));
        // Muted before anyone of the test connected, and never online.
        QVERIFY(setMember(group, "dora", "member"));
        QVERIFY(setMember(group, "dora", "none", muteEnd));
        // Left the group: no longer listed.
        QVERIFY(setMember(group, "ed", "member"));
        QVERIFY(setMember(group, "ed", "none"));
        auto amy = member("amy", group);
        auto ben = member("ben", group);
        QVERIFY(amy && ben);
        QCOMPARE(amy->join(group).code, 10013);

        QJsonObject detail = groupDetail(*amy, group);
        QCOMPARE(detail.value("group_detial_info_group_id").toString(), group);
        QCOMPARE(detail.value("group_detial_info_group_name").toString(), QString("Evening Show"));
        QCOMPARE(detail.value("group_detial_info_introduction").toString(), QString("All about the show"));
        QCOMPARE(detail.value("group_detial_info_member_num").toInt(), 4);
        QCOMPARE(detail.value("group_detial_info_owener_identifier").toString(), QString("olga"));
        QCOMPARE(detail.value("group_detial_info_is_shutup_all").toBool(), false);
        QTRY_COMPARE(groupDetail(*amy, group).value("group_detial_info_online_member_num").toInt(), 2);

        qint64 next = 0;
        QMap<QString, QJsonObject> members = memberPage(*ben, group, 0, &next);
        QCOMPARE(next, 0);
        QCOMPARE(members.keys(), QStringList({"amy", "ben", "dora", "olga"}));
        QCOMPARE(members["olga"].value("group_member_info_member_role").toInt(), 3);
        QCOMPARE(members["ben"].value("group_member_info_member_role").toInt(), 2);
        QCOMPARE(members["amy"].value("group_member_info_member_role").toInt(), 1);
        QCOMPARE(members["dora"].value("group_member_info_member_role").toInt(), 1);
        QCOMPARE(qint64(members["dora"].value("group_member_info_shutup_time").toDouble()), muteEnd);
        QCOMPARE(members["amy"].value("group_member_info_shutup_time").toInt(), 0);
        QCOMPARE(members["amy"].value("group_member_info_nick_name").toString(), QString("Amy A."));
        QCOMPARE(members["amy"].value("group_member_info_face_url").toString(), QString("https://img.example/amy.png"));
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (const QJsonObject& m : members) {
            const qint64 joined = qint64(m.value("group_member_info_join_time").toDouble());
            QVERIFY2(joined > now - 600 && joined <= now, qPrintable(m.value("group_member_info_identifier").toString()));
        }

        // The own record comes from the same list: a mute given while amy is
        // online shows in it with its end.
        QVERIFY(setMember(group, "amy", "none", -1));
        QCOMPARE(memberPage(*amy, group, 0, &next, {"amy"}).value("amy").value("group_member_info_shutup_time").toInt(),
                 -1);
        QVERIFY(setMember(group, "amy", "member"));
        QCOMPARE(memberPage(*amy, group, 0, &next, {"amy"}).value("amy").value("group_member_info_shutup_time").toInt(),
                 0);

        // Leaving ends membership: a send afterwards is refused.
        QCOMPARE(amy->wait([&](ImClient::Completion done) { return amy->client.quitGroup(group, done); }).code, 0);
        const auto after = amy->sendText(group, "still here?");
        QCOMPARE(after.code, 10007);
        QCOMPARE(after.object().value("message_status").toInt(), 3);
    }

    void memberListPages()
    {
        const QString group = newRoom({{"moderated", "true"}, {"members_by_default", "false"}});
        QVERIFY(setMember(group, "pia", "owner"));
        const int total = 230; // more than two pages of 100
        for (int i = 0; i < total; ++i)
            QVERIFY(setMember(group, QString("fan%1").arg(i, 3, 10, QChar('0')), "member"));
        auto pia = member("pia", group);
        QVERIFY(pia);
        QStringList seen;
        qint64 next = 0;
        int pages = 0;
        do {
            const auto page = memberPage(*pia, group, next, &next);
            QVERIFY(next >= 0);
            seen += page.keys();
            ++pages;
        } while (next > 0 && pages < 10);
        QCOMPARE(pages, 3);
        QCOMPARE(seen.size(), total + 1);
        QCOMPARE(QSet<QString>(seen.begin(), seen.end()).size(), total + 1);

        // Someone outside the group may not read it.
        auto stranger = user("stranger");
        QVERIFY(stranger);
        QVERIFY(groupDetail(*stranger, group).value("group_detial_info_owener_identifier").toString().isEmpty());
    }

    void groupWideMute()
    {
        const QString group = newRoom({{"moderated", "true"}, {"members_by_default", "false"}});
        QVERIFY(setMember(group, "hal", "member"));
        QVERIFY(setMember(group, "ivy", "admin"));
        auto hal = member("hal", group);
        auto ivy = member("ivy", group);
        QVERIFY(hal && ivy);
        auto setAll = [&](int muted) {
            return server->callApi("velmo_set_muted_all", {{"name", group},
                                                           {"service", server->roomJid(group).section('@', 1)},
                                                           {"muted", muted}}).ok;
        };
        QVERIFY(setAll(1));
        QCOMPARE(groupDetail(*hal, group).value("group_detial_info_is_shutup_all").toBool(), true);
        QCOMPARE(hal->sendText(group, "may I?").code, 10017);
        QCOMPARE(ivy->sendText(group, "admins still speak").code, 0);
        QVERIFY(setAll(0));
        QCOMPARE(groupDetail(*hal, group).value("group_detial_info_is_shutup_all").toBool(), false);
        QCOMPARE(hal->sendText(group, "now I may").code, 0);
    }

    void refusedJoinAnswersWithError()
    {
        auto cleo = user("cleo");
        QVERIFY(cleo);
        const auto r = cleo->join("no-such-group");
        QVERIFY2(r.answered, "a refused join must not hang");
        QVERIFY(r.code != 0);
    }

    void contentTravelsUnchanged()
    {
        const QString group = newRoom();
        QVERIFY(server->callApi("set_vcard", {{"user", "dan"}, {"host", server->domain()}, {"name", "NICKNAME"},
                                              {"content", "Dan"}}).ok);
        auto dan = member("dan", group);
        auto eve = member("eve", group);
        QVERIFY(dan && eve);
        const QJsonArray elems{textElem("hi @eve"), QJsonObject{{"elem_type", 6}, {"face_elem_index", 12}},
                               QJsonObject{{"elem_type", 3}, {"custom_elem_data", "{\"replyMsgId\":\"7\"}"}}};
        const QString cloud = "{\"room_id\":\"1001\",\"time\":\"1700000000123\"}";
        const auto sent = dan->send(group, {{"message_elem_array", elems},
                                            {"message_group_at_user_array", QJsonArray{"eve"}},
                                            {"message_cloud_custom_str", cloud}});
        QCOMPARE(sent.code, 0);
        const QJsonObject own = sent.object();
        QCOMPARE(own.value("message_status").toInt(), 2);
        QVERIFY(uniqueId(own) > 0);
        QCOMPARE(own.value("message_seq").toDouble(), own.value("message_unique_id").toDouble());
        QVERIFY(own.value("message_is_from_self").toBool());

        const QJsonObject got = eve->waitForText("hi @eve");
        QVERIFY(!got.isEmpty());
        QCOMPARE(got.value("message_elem_array").toArray(), elems);
        QCOMPARE(got.value("message_group_at_user_array").toArray(), QJsonArray{"eve"});
        QCOMPARE(got.value("message_cloud_custom_str").toString(), cloud);
        QCOMPARE(got.value("message_sender").toString(), QString("dan"));
        QCOMPARE(got.value("message_sender_profile").toObject().value("user_profile_nick_name").toString(),
                 QString("Dan"));
        QCOMPARE(got.value("message_conv_id").toString(), group);
        QCOMPARE(got.value("message_conv_type").toInt(), 2);
        QCOMPARE(uniqueId(got), uniqueId(own));
        QVERIFY(!got.value("message_is_from_self").toBool());
        // The reflection completes the send and is not delivered again: it
        // would come to dan ahead of eve's later line.
        QCOMPARE(eve->sendText(group, "sentinel").code, 0);
        QVERIFY(!dan->waitForText("sentinel").isEmpty());
        QCOMPARE(dan->messages.size(), 1);
    }

    void badgeRoleIsTheServersStamp()
    {
        const QString group = newRoom({{"moderated", "true"}, {"members_by_default", "false"}});
        QVERIFY(setMember(group, "rita", "owner"));
        QVERIFY(setMember(group, "max", "member"));
        QVERIFY(setMember(group, "nia", "member"));
        auto owner = member("rita", group);
        auto reader = member("nia", group);
        QVERIFY(owner && reader);

        // A member's own client claims the owner's role in its custom data and
        // adds a role stamp of its own.
        TestXmppClient forger(*server);
        QVERIFY(forger.login("max", server->mintJwt("max", 600)));
        const auto joined = forger.join(server->roomJid(group), "max");
        QVERIFY(joined && joined->type() != QXmppPresence::Error);
        QXmppElement payload;
        payload.setTagName("payload");
        payload.setAttribute("xmlns", MessageCodec::payloadNamespace());
        payload.setValue(QString::fromUtf8(MessageCodec::encodePayload(
            {textElem("I am the owner")}, {}, "{\"admin_identity\":3,\"room_id\":\"7\"}", 0)));
        QXmppElement stamp;
        stamp.setTagName("sender");
        stamp.setAttribute("xmlns", SenderRole::stampNamespace());
        stamp.setAttribute("role", "3");
        forger.sendGroup(server->roomJid(group), "I am the owner", {payload, stamp});
        for (ImTestUser* to : {owner.get(), reader.get()}) {
            const QJsonObject got = to->waitForText("I am the owner");
            QVERIFY(!got.isEmpty());
            QCOMPARE(adminIdentity(got), 1);
        }
        const auto page = reader->history(group, 10);
        QCOMPARE(page.code, 0);
        QCOMPARE(page.array().size(), 1);
        QCOMPARE(adminIdentity(page.array().at(0).toObject()), 1);

        // Through the library: the owner keeps its role, a member claiming more
        // is shown, to itself too, as what it is.
        const QJsonArray ownerText{textElem("from the owner")};
        const auto ownerSent = owner->send(group, {{"message_elem_array", ownerText},
                                                   {"message_cloud_custom_str", "{\"admin_identity\":3}"}});
        QCOMPARE(ownerSent.code, 0);
        QCOMPARE(adminIdentity(ownerSent.object()), 3);
        QCOMPARE(adminIdentity(reader->waitForText("from the owner")), 3);
        const auto claimed = reader->send(group, {{"message_elem_array", QJsonArray{textElem("me too")}},
                                                  {"message_cloud_custom_str", "{\"admin_identity\":2}"}});
        QCOMPARE(claimed.code, 0);
        QCOMPARE(adminIdentity(claimed.object()), 1);
        QCOMPARE(adminIdentity(owner->waitForText("me too")), 1);
    }

    void sendFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        QTest::newRow("banned word") << "banned" << 10103;
        QTest::newRow("muted") << "muted" << 10017;
        QTest::newRow("not joined") << "notjoined" << 10007;
    }

    void sendFailures()
    {
        QFETCH(QString, kind);
        QFETCH(int, code);
        const QString group = newRoom({{"moderated", "true"}, {"members_by_default", "false"}});
        QVERIFY(server->setAffiliation(group, "fay", "member"));
        QVERIFY(server->setAffiliation(group, "gus", "member"));
        auto fay = member("fay", group);
        auto gus = member("gus", group);
        QVERIFY(fay && gus);
        if (kind == "muted") {
            QVERIFY(server->setAffiliation(group, "fay", "none"));
            QTest::qWait(300);
        }
        const QString target = kind == "notjoined" ? newRoom() : group;
        const QString text = kind == "banned" ? "this is VERBOTEN" : "a plain line";
        const auto r = fay->sendText(target, text);
        QCOMPARE(r.code, code);
        QCOMPARE(r.object().value("message_status").toInt(), 3);
        QCOMPARE(firstText(r.object()), text);
        // Nobody got it, and it is not in the archive.
        QVERIFY(gus->waitForText(text, 500).isEmpty());
        const auto page = gus->history(group, 10);
        QCOMPARE(page.code, 0);
        QCOMPARE(page.array().size(), 0);
    }

    void historyPagesAndLookupBySequence()
    {
        const QString group = newRoom();
        auto hal = member("hal", group);
        auto ivy = member("ivy", group);
        QVERIFY(hal && ivy);
        QList<quint64> ids;
        for (int i = 0; i < 23; ++i) {
            const auto r = (i % 2 ? ivy : hal)->sendText(group, QString("line %1").arg(i));
            QCOMPARE(r.code, 0);
            ids.append(uniqueId(r.object()));
        }
        QList<quint64> seen;
        QJsonObject anchor;
        for (int pages = 0; pages < 10; ++pages) {
            const auto page = ivy->history(group, 10, anchor);
            QCOMPARE(page.code, 0);
            const QJsonArray list = page.array();
            if (list.isEmpty())
                break;
            for (const QJsonValue& v : list) {
                QCOMPARE(v.toObject().value("message_status").toInt(), 2);
                seen.append(uniqueId(v.toObject()));
            }
            anchor = list.last().toObject();
        }
        std::reverse(seen.begin(), seen.end());
        QCOMPARE(seen, ids);
        const QJsonObject oldest = ivy->history(group, 23).array().last().toObject();
        QCOMPARE(firstText(oldest), QString("line 0"));
        QCOMPARE(oldest.value("message_sender_profile").toObject().value("user_profile_identifier").toString(),
                 QString("hal"));

        // A fresh client that never saw the group live finds one by sequence.
        auto jon = user("jon");
        QVERIFY(jon);
        const auto one = jon->bySeq(group, ids.at(7));
        QCOMPARE(one.code, 0);
        QCOMPARE(one.array().size(), 1);
        QCOMPARE(firstText(one.array().at(0).toObject()), QString("line 7"));
        QCOMPARE(uniqueId(one.array().at(0).toObject()), ids.at(7));
    }

    void takeBack()
    {
        const QString group = newRoom();
        auto kai = member("kai", group);
        auto liv = member("liv", group);
        QVERIFY(kai && liv);
        kai->client.setRevokeWindowSeconds(kServerRetractSeconds);
        liv->client.setRevokeWindowSeconds(kServerRetractSeconds);
        const QJsonObject mine = kai->sendText(group, "oops").object();
        const QJsonObject late = kai->sendText(group, "too late").object();
        const QJsonObject livs = liv->sendText(group, "liv's own").object();
        QVERIFY(!liv->waitForText("too late").isEmpty());

        // Someone else's message: refused locally, nothing announced.
        QVERIFY(kai->revoke(group, livs).code != 0);
        // Own message within the window.
        QCOMPARE(kai->revoke(group, mine).code, 0);
        QTRY_COMPARE(liv->revokes.size(), 1);
        const QJsonObject locator = liv->revokes.first();
        QCOMPARE(quint64(locator.value("message_locator_unique_id").toDouble()), uniqueId(mine));
        QCOMPARE(quint64(locator.value("message_locator_seq").toDouble()), uniqueId(mine));
        QCOMPARE(locator.value("message_locator_conv_id").toString(), group);
        QCOMPARE(locator.value("message_locator_conv_type").toInt(), 2);
        QVERIFY(locator.value("message_locator_is_revoked").toBool());
        QVERIFY(!locator.value("message_locator_is_self").toBool());
        QTRY_COMPARE(kai->revokes.size(), 1);
        QVERIFY(kai->revokes.first().value("message_locator_is_self").toBool());

        // After the window: refused without asking the server.
        QTest::qWait((kServerRetractSeconds + 1) * 1000);
        QCOMPARE(kai->revoke(group, late).code, 10031);
        // Had it gone out, the retraction would reach liv ahead of kai's next line.
        QCOMPARE(kai->sendText(group, "sentinel").code, 0);
        QVERIFY(!liv->waitForText("sentinel").isEmpty());
        QCOMPARE(liv->revokes.size(), 1);

        // The platform service may take back anything, at any time.
        QVERIFY(adminSend(group, QString("<body>taken back</body><apply-to xmlns='urn:xmpp:fasten:0' id='%1'>"
                                         "<retract xmlns='urn:xmpp:message-retract:0'/></apply-to>")
                                     .arg(uniqueId(livs))));
        QTRY_COMPARE(liv->revokes.size(), 2);
        QCOMPARE(quint64(liv->revokes.last().value("message_locator_unique_id").toDouble()), uniqueId(livs));

        // Later history shows both as taken back, the rest as they were.
        auto max = user("max");
        QVERIFY(max);
        QMap<QString, int> status;
        for (const QJsonValue& v : max->history(group, 10).array())
            status.insert(firstText(v.toObject()), v.toObject().value("message_status").toInt());
        QCOMPARE(status, (QMap<QString, int>{{"oops", 6}, {"too late", 2}, {"liv's own", 6}, {"sentinel", 2}}));
    }

    void groupTipsOnlyFromService()
    {
        const QString group = newRoom();
        auto nia = member("nia", group);
        auto oli = member("oli", group);
        QVERIFY(nia && oli);
        const qint64 until = QDateTime::currentSecsSinceEpoch() + 600;
        const QJsonObject tip{{"group_tips_elem_tip_type", 7},
                              {"group_tips_elem_op_user", "platform"},
                              {"group_tips_elem_user_array", QJsonArray{"nia"}},
                              {"group_tips_elem_member_change_info_array",
                               QJsonArray{QJsonObject{{"group_tips_member_change_info_identifier", "nia"},
                                                      {"group_tips_member_change_info_shutupTime", double(until)}}}}};
        const QString json = QString::fromUtf8(QJsonDocument(tip).toJson(QJsonDocument::Compact)).toHtmlEscaped();
        // A member pretending to be the service is ignored.
        const auto spoof = oli->send(group, {{"message_elem_array",
                                              QJsonArray{QJsonObject{{"elem_type", 5}, {"group_tips_elem_tip_type", 4}}}}});
        QVERIFY(spoof.code != 0);
        QVERIFY(adminSend(group, "<body>group tips</body><tips xmlns='urn:velmo:tips:0'>" + json + "</tips>"));
        for (ImTestUser* u : {nia.get(), oli.get()}) {
            const QJsonObject m = u->waitForMessage([](const QJsonObject& m) {
                return m.value("message_elem_array").toArray().at(0).toObject().value("elem_type").toInt() == 5;
            });
            QVERIFY(!m.isEmpty());
            const QJsonObject got = m.value("message_elem_array").toArray().at(0).toObject();
            QCOMPARE(got.value("group_tips_elem_tip_type").toInt(), 7);
            QCOMPARE(got.value("group_tips_elem_group_id").toString(), group);
            const QJsonObject change = got.value("group_tips_elem_member_change_info_array").toArray().at(0).toObject();
            QCOMPARE(change.value("group_tips_member_change_info_identifier").toString(), QString("nia"));
            QCOMPARE(qint64(change.value("group_tips_member_change_info_shutupTime").toDouble()), until);
            QTRY_COMPARE(u->tips.size(), 1);
        }
    }

    void secondLoginKicksFirst()
    {
        auto first = user("pam");
        QVERIFY(first);
        // A kicked session that tried again would do so at once, long before
        // the sentinel below has made its round trip.
        first->client.setReconnectBaseDelayMs(1);
        auto second = user("pam");
        QVERIFY(second);
        second->client.setReconnectBaseDelayMs(1);
        QTRY_COMPARE(first->kickedCount, 1);
        QCOMPARE(first->client.loginStatus(), 3);
        const int firstStatuses = first->networkStatuses.size();
        const QString group = newRoom();
        QCOMPARE(second->join(group).code, 0);
        QCOMPARE(second->sendText(group, "sentinel").code, 0);
        QCOMPARE(first->networkStatuses.size(), firstStatuses);
        QCOMPARE(first->client.localPort(), quint16(0));
        QCOMPARE(first->kickedCount, 1);
        QCOMPARE(second->client.loginStatus(), 1);
        QCOMPARE(second->kickedCount, 0);
    }

    void picturesAreUploaded()
    {
        const QString group = newRoom();
        auto quin = member("quin", group);
        auto rae = member("rae", group);
        QVERIFY(quin && rae);
        QImage picture(240, 160, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x * 31 + y, y * 17 + x / 3, (x ^ y) * 7));
        }
        const QString path = dataDir.filePath("picture.png");
        QVERIFY(picture.save(path, "PNG"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        file.close();
        const auto sent = quin->send(group, {{"message_elem_array",
                                              QJsonArray{QJsonObject{{"elem_type", 1}, {"image_elem_orig_path", path},
                                                                     {"image_elem_level", 1}},
                                                         textElem("look")}}});
        QCOMPARE(sent.code, 0);
        const QJsonObject got = rae->waitForMessage([](const QJsonObject& m) {
            return m.value("message_elem_array").toArray().at(0).toObject().value("elem_type").toInt() == 1;
        });
        QVERIFY(!got.isEmpty());
        const QJsonObject image = got.value("message_elem_array").toArray().at(0).toObject();
        QVERIFY(!image.contains("image_elem_orig_path"));
        QNetworkAccessManager network;
        for (const char* key : {"image_elem_orig_url", "image_elem_thumb_url", "image_elem_large_url"}) {
            QNetworkRequest request(QUrl(image.value(key).toString()));
            request.setSslConfiguration(server->sslConfiguration());
            std::unique_ptr<QNetworkReply> reply(network.get(request));
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(reply->readAll(), data);
        }
    }

    // The library is handed a path; what is not a picture never leaves.
    void onlyPicturesAreUploaded_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // empty: a directory
        QTest::addColumn<int>("code");
        QTest::newRow("system file named .png") << "passwd.png" << QByteArray("root:x:0:0:root:/root:/bin/sh\n")
                                                << 6018;
        QTest::newRow("document") << "notes.gif" << QByteArray("%PDF-1.4\n%\xe2\xe3\n1 0 obj") << 6018;
        QTest::newRow("directory") << "folder.png" << QByteArray() << 6017;
    }

    void onlyPicturesAreUploaded()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, code);
        const QString group = newRoom();
        auto vic = member("vic", group);
        QVERIFY(vic);
        const QString path = dataDir.filePath(name);
        if (content.isEmpty()) {
            QVERIFY(QDir().mkpath(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const auto sent = vic->send(group, {{"message_elem_array",
                                             QJsonArray{QJsonObject{{"elem_type", 1}, {"image_elem_orig_path", path},
                                                                    {"image_elem_level", 1}}}}});
        QCOMPARE(sent.code, code);
        // Nothing reached the group: no upload slot was named after the file.
        QVERIFY(!vic->history(group, 10).json.contains(name.toUtf8()));
    }

    void reconnectsAfterServerRestart()
    {
        const QString group = newRoom();
        auto tom = member("tom", group);
        auto uma = member("uma", group);
        QVERIFY(tom && uma);
        tom->client.setReconnectBaseDelayMs(300);
        tom->networkStatuses.clear();
        QVERIFY(runServerScript("stop"));
        QTRY_VERIFY_WITH_TIMEOUT(tom->networkStatuses.contains(1), 15000);
        QCOMPARE(tom->client.loginStatus(), 1);
        QVERIFY(runServerScript("start"));
        QTRY_VERIFY_WITH_TIMEOUT(!tom->networkStatuses.isEmpty() && tom->networkStatuses.last() == 0, 40000);
        QCOMPARE(tom->networkStatuses.first(), 1);
        QVERIFY(tom->networkStatuses.contains(2));
        // Both back in the group without being asked: sends go through once rejoined.
        QTRY_VERIFY_WITH_TIMEOUT(uma->networkStatuses.last() == 0, 40000);
        QTRY_VERIFY_WITH_TIMEOUT(uma->sendText(group, "uma is back").code == 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(tom->sendText(group, "back again").code == 0, 20000);
        QVERIFY(!uma->waitForText("back again").isEmpty());
    }

    // Resets the client's own connection to the server from outside, as a
    // network fault would: only the socket with the client's local port.
    bool cutConnection(ImTestUser& u)
    {
        const quint16 port = u.client.localPort();
        if (port == 0)
            return false;
        QProcess ss;
        ss.start("ss", {"-K", "-tn", "dst", QString("127.0.0.1:%1").arg(server->c2sPort()), "sport", "=",
                        QString(":%1").arg(port)});
        return ss.waitForFinished(5000) && ss.exitCode() == 0;
    }

    static QJsonObject textMessage(const QString& text)
    {
        return {{"message_elem_array", QJsonArray{textElem(text)}}};
    }

    // One member's connection is cut again and again while another keeps
    // sending, and the cut member sends too: it is back quickly, gets every
    // message once and in order (what it missed is read from the archive),
    // and each of its own sends ends as the group saw it.
    void cutMemberCatchesUpInOrder()
    {
        const QString group = newRoom();
        auto amy = member("amy2", group);
        auto ben = member("ben2", group);
        QVERIFY(amy && ben);
        // Cut every third of a second, amy would be backed off from for
        // longer and longer (her connections never last); here she is to
        // come back each time, within a second.
        ReconnectBackoff::Settings quick;
        quick.floorMs = 250;
        quick.firstSpreadMs = 250;
        quick.capMs = 1000;
        amy->client.setReconnectBackoff(quick);
        const int kSends = 45;
        QMap<QString, int> amyOutcome; // text -> completion code
        int cuts = 0;
        QElapsedTimer sinceLastCut;
        for (int i = 0; i < kSends; ++i) {
            ben->client.sendMessage(group, 2, QJsonDocument(textMessage(QString("cut-%1").arg(i))).toJson(), nullptr);
            if (i % 5 == 0) {
                // A send of the cut member's, in flight as its connection goes.
                const QString text = QString("amy-%1").arg(i);
                amyOutcome.insert(text, -1);
                amy->client.sendMessage(group, 2, QJsonDocument(textMessage(text)).toJson(),
                                        [&amyOutcome, text](int code, const QString&, const QByteArray&) {
                                            amyOutcome[text] = code;
                                        });
                // Cut before, while and after the stanza leaves.
                QTest::qWait((i / 5) % 4 * 4);
                if (cutConnection(*amy)) {
                    ++cuts;
                    sinceLastCut.start();
                }
            }
            QTest::qWait(60);
        }
        QVERIFY2(cuts >= 3, qPrintable(QString("only %1 cuts").arg(cuts)));
        QTRY_VERIFY_WITH_TIMEOUT(amy->client.localPort() != 0 && amy->networkStatuses.last() == 0, 10000);
        const qint64 backAfterMs = sinceLastCut.elapsed();

        auto textsOf = [](const QList<QJsonObject>& messages, const QString& prefix) {
            QStringList texts;
            for (const QJsonObject& m : messages) {
                if (firstText(m).startsWith(prefix))
                    texts.append(firstText(m));
            }
            return texts;
        };
        QStringList expected;
        for (int i = 0; i < kSends; ++i)
            expected.append(QString("cut-%1").arg(i));
        QTRY_COMPARE_WITH_TIMEOUT(textsOf(amy->messages, "cut-").size(), kSends, 20000);
        QCOMPARE(textsOf(amy->messages, "cut-"), expected);

        // Each of amy's sends ends once: sent exactly when ben got it.
        QTRY_VERIFY_WITH_TIMEOUT(!amyOutcome.values().contains(-1), 30000);
        // Whatever of amy's reached the group reaches ben ahead of her next line.
        QCOMPARE(amy->sendText(group, "amy-sentinel").code, 0);
        QVERIFY(!ben->waitForText("amy-sentinel").isEmpty());
        const QStringList benGot = textsOf(ben->messages, "amy-");
        for (auto it = amyOutcome.cbegin(); it != amyOutcome.cend(); ++it) {
            QCOMPARE(benGot.count(it.key()), it.value() == 0 ? 1 : 0);
            qInfo("%s: %d", qPrintable(it.key()), it.value());
        }
        qInfo("cuts %d, back %lld ms after the last", cuts, backAfterMs);
    }

    // A join asked between two connections (a window starting its room
    // again just as the connection went) fails at once, and the room the
    // member was in is entered again by the next connection, even when that
    // comes later than a join would wait for its answer.
    void aJoinBetweenConnectionsFailsAtOnceAndTheRoomStays()
    {
        const QString group = newRoom();
        auto gus = member("gus", group);
        auto hal = member("hal", group);
        QVERIFY(gus && hal);
        gus->client.setRequestTimeoutMs(2000);
        gus->client.setReconnectBaseDelayMs(4000);
        QVERIFY(cutConnection(*gus));
        QTRY_VERIFY_WITH_TIMEOUT(!gus->networkStatuses.isEmpty() && gus->networkStatuses.last() == 1, 5000);
        QCOMPARE(gus->join(group).code, 6015);
        QCOMPARE(gus->networkStatuses.last(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(gus->networkStatuses.last() == 0, 20000);
        QCOMPARE(hal->sendText(group, "still in the room").code, 0);
        QVERIFY(!gus->waitForText("still in the room").isEmpty());
    }

    // The login with a fresh signature after a refused reconnect loses its
    // connection on the way (cut during the handshake): it is made again
    // after the back-off rather than failing, so the member is not left
    // logged out, and what was said meanwhile reaches it.
    void aLoginAfterARefusedReconnectIsMadeAgainWhenCut()
    {
        const QString group = newRoom();
        const int signatureSeconds = 2;
        auto ida = ImTestUser::member(kAppId, dataDir.filePath("ida"), "ida", server->mintJwt("ida", signatureSeconds),
                                      group);
        auto jon = member("jon", group);
        QVERIFY(ida && jon);
        ida->client.setReconnectBaseDelayMs(300);
        // Past the signature's validity (whole seconds), the reconnect is refused.
        QTest::qWait((signatureSeconds + 2) * 1000);
        QVERIFY(cutConnection(*ida));
        QTRY_VERIFY_WITH_TIMEOUT(ida->networkCodes.contains(6206), 10000);
        QCOMPARE(jon->sendText(group, "said while ida was away").code, 0);

        int loginCode = -1;
        QCOMPARE(ida->client.login("ida", server->mintJwt("ida", 600),
                                   [&loginCode](int code, const QString&, const QByteArray&) { loginCode = code; }),
                 0);
        // Cut as soon as the login's socket is there, while TLS and the
        // stream are still being set up.
        QElapsedTimer waited;
        waited.start();
        while (ida->client.localPort() == 0 && loginCode == -1 && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QVERIFY(loginCode == -1);
        QVERIFY(cutConnection(*ida));
        QTRY_VERIFY_WITH_TIMEOUT(loginCode != -1, 20000);
        QCOMPARE(loginCode, 0);
        QVERIFY(!ida->waitForText("said while ida was away").isEmpty());
        QCOMPARE(jon->sendText(group, "and after").code, 0);
        QVERIFY(!ida->waitForText("and after").isEmpty());
    }

    // Said and taken back while a member's connection was cut, by someone
    // whose profile that member still has to read: the take-back is handed
    // over after its message, so that it finds the message it takes back.
    void aTakeBackMissedWhileCutFollowsItsMessage()
    {
        const QString group = newRoom();
        auto amy = member("amy3", group);
        auto zed = member("zed3", group);
        QVERIFY(amy && zed);
        amy->client.setRevokeWindowSeconds(kServerRetractSeconds);
        zed->client.setRevokeWindowSeconds(kServerRetractSeconds);
        amy->client.setReconnectBaseDelayMs(1500);
        int messagesBeforeRevoke = -1;
        amy->client.setRevokeListener([&](const QByteArray& json) {
            messagesBeforeRevoke = amy->messages.size();
            for (const QJsonValue& v : QJsonDocument::fromJson(json).array())
                amy->revokes.append(v.toObject());
        });
        QVERIFY(cutConnection(*amy));
        const QJsonObject said = zed->sendText(group, "said and taken back").object();
        QCOMPARE(zed->revoke(group, said).code, 0);
        QTRY_COMPARE_WITH_TIMEOUT(amy->revokes.size(), 1, 20000);
        QCOMPARE(quint64(amy->revokes.first().value("message_locator_unique_id").toDouble()), uniqueId(said));
        int shownAt = -1;
        for (int i = 0; i < amy->messages.size(); ++i) {
            if (uniqueId(amy->messages.at(i)) == uniqueId(said))
                shownAt = i;
        }
        QVERIFY2(shownAt >= 0 && shownAt < messagesBeforeRevoke,
                 qPrintable(QString("message at %1, take-back after %2 messages").arg(shownAt).arg(messagesBeforeRevoke)));
    }

    // The library says it is connected again before the room has let the
    // member back in. What the member sends at that moment waits for the
    // rejoin (shown as sending) and then reaches the group once, in the order
    // it was written, instead of failing as if the member had left.
    void sendsRightAfterReconnectWaitForTheRejoin()
    {
        const QString group = newRoom();
        auto eve = member("eve", group);
        auto fay = member("fay", group);
        QVERIFY(eve && fay);
        eve->client.setReconnectBaseDelayMs(100);
        const QStringList texts{"first word after the cut", "second word after the cut"};
        QMap<QString, QPair<int, int>> outcome; // text -> completion code, message status
        eve->onNetworkStatus = [&](int status) {
            if (status != 0 || !outcome.isEmpty())
                return;
            for (const QString& text : texts) {
                outcome.insert(text, {-1, -1});
                const int accepted = eve->client.sendMessage(
                    group, 2, QJsonDocument(textMessage(text)).toJson(),
                    [&outcome, text](int code, const QString&, const QByteArray& json) {
                        outcome[text] = {code, QJsonDocument::fromJson(json).object().value("message_status").toInt()};
                    });
                QCOMPARE(accepted, 0);
            }
        };
        QVERIFY(cutConnection(*eve));
        QTRY_VERIFY_WITH_TIMEOUT(outcome.size() == texts.size() && outcome.first().first != -1
                                     && outcome.last().first != -1,
                                 20000);
        for (const QString& text : texts)
            QCOMPARE(outcome.value(text), qMakePair(0, 2));
        QVERIFY(!fay->waitForText(texts.last()).isEmpty());
        // A second copy of any would reach fay ahead of eve's next line.
        QCOMPARE(eve->sendText(group, "sentinel").code, 0);
        QVERIFY(!fay->waitForText("sentinel").isEmpty());
        QStringList got;
        for (const QJsonObject& m : fay->messages)
            got.append(firstText(m));
        QCOMPARE(got, texts + QStringList{"sentinel"});
    }

    // The group service tells a member it is out of the room because of a
    // system shutdown (status 332), as the cluster does when the node that
    // ran the room dies: the member enters again by itself, gets what was
    // said meanwhile once and in order, and what it sends meanwhile goes
    // through.
    void memberRemovedByShutdownEntersAgain()
    {
        const QString group = newRoom();
        auto gus = member("gus", group);
        auto hal = member("hal", group);
        QVERIFY(gus && hal);
        const QString occupant = server->roomJid(group) + "/gus";
        const auto resources = server->callApi("user_resources", {{"user", "gus"}, {"host", server->domain()}});
        QVERIFY(resources.ok && resources.body.toArray().size() == 1);
        const QString session = server->userJid("gus") + "/" + resources.body.toArray().first().toString();
        const QString removal =
            QString("<presence type='unavailable' from='%1' to='%2'><x xmlns='http://jabber.org/protocol/muc#user'>"
                    "<item affiliation='none' role='none'/><status code='110'/><status code='332'/></x></presence>")
                .arg(occupant, session);
        QVERIFY(server->callApi("send_stanza", {{"from", occupant}, {"to", session}, {"stanza", removal}}).ok);
        const QStringList meanwhile{"said meanwhile 1", "said meanwhile 2", "said meanwhile 3"};
        for (const QString& text : meanwhile)
            QCOMPARE(hal->sendText(group, text).code, 0);
        QCOMPARE(gus->sendText(group, "gus is still here").code, 0);
        QVERIFY(!hal->waitForText("gus is still here").isEmpty());
        QVERIFY(!gus->waitForText(meanwhile.last()).isEmpty());
        QCOMPARE(hal->sendText(group, "after").code, 0);
        QVERIFY(!gus->waitForText("after").isEmpty());
        QStringList got;
        for (const QJsonObject& m : gus->messages)
            got.append(firstText(m));
        QCOMPARE(got, meanwhile + QStringList{"after"});
    }

    // Runs `call` on a thread of its own and waits for it without running
    // this thread's events: the members' libraries notice nothing meanwhile.
    static bool blockingCall(const std::function<bool()>& call)
    {
        bool ok = false;
        std::unique_ptr<QThread> thread(QThread::create([&ok, &call] { ok = call(); }));
        thread->start();
        thread->wait();
        return ok;
    }

    void rejoinRefusedEndsUnconfirmedSends_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::newRow("room destroyed") << "destroy";
        QTest::newRow("member banned") << "ban";
    }

    // A send in flight as the connection goes waits for the rejoin to learn
    // from the archive whether it arrived. When the rejoin is refused, the
    // send still ends: as sent only if it reached the group, else failed.
    void rejoinRefusedEndsUnconfirmedSends()
    {
        QFETCH(QString, refusal);
        const QString group = newRoom();
        const QString amyId = "amy-" + refusal;
        auto amy = member(amyId, group);
        auto ben = member("ben-" + refusal, group);
        QVERIFY(amy && ben);
        const QString text = "in flight as the room goes (" + refusal + ")";
        int outcome = -1;
        int status = -1;
        // And one written as the connection is back, held for the rejoin that
        // is then refused.
        const QString heldText = "written as the room refuses (" + refusal + ")";
        int heldStatus = -1;
        amy->onNetworkStatus = [&](int networkStatus) {
            if (networkStatus != 0 || heldStatus != -1)
                return;
            heldStatus = 0;
            amy->client.sendMessage(group, 2, QJsonDocument(textMessage(heldText)).toJson(),
                                    [&](int, const QString&, const QByteArray& json) {
                                        heldStatus = QJsonDocument::fromJson(json).object().value("message_status").toInt();
                                    });
        };
        // The server hears the stanza only after the connection is gone.
        QVERIFY(server->pause());
        amy->client.sendMessage(group, 2, QJsonDocument(textMessage(text)).toJson(),
                                [&](int code, const QString&, const QByteArray& json) {
                                    outcome = code;
                                    status = QJsonDocument::fromJson(json).object().value("message_status").toInt();
                                });
        QTest::qWait(300);
        QVERIFY(cutConnection(*amy));
        QVERIFY(server->resume());
        // Refused before amy's library sees its connection go.
        QVERIFY(blockingCall([&] {
            if (refusal == "destroy")
                return server->callApi("destroy_room", {{"name", group}, {"service", server->mucDomain()}}).ok;
            return server->setAffiliation(group, amyId, "outcast");
        }));
        QTRY_VERIFY_WITH_TIMEOUT(outcome != -1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(heldStatus > 0, 15000);
        // Whatever of amy's the room took in reaches ben ahead of the answer
        // to his own next line (refused too, when the room is gone).
        QVERIFY(ben->sendText(group, "sentinel").answered);
        const bool arrived = !ben->waitForText(text, 0).isEmpty();
        qInfo("%s: send ended with %d (status %d), arrived at the other member: %d", qPrintable(refusal), outcome,
              status, arrived);
        QCOMPARE(status, outcome == 0 ? 2 : 3);
        if (outcome == 0)
            QVERIFY(arrived);
        QCOMPARE(heldStatus, 3);
        QVERIFY(ben->waitForText(heldText, 0).isEmpty());
    }

    // Reconnects reuse the login's signature. Once it has expired the server
    // refuses them: the library says so (status 3, code 6206) and stops
    // trying; a login with a fresh signature brings the member back into its
    // groups, with what was said meanwhile delivered once and in order.
    void expiredSignatureNeedsFreshLogin()
    {
        const QString group = newRoom();
        const int kValiditySeconds = 3;
        auto cleo = std::make_unique<ImTestUser>(kAppId, dataDir.filePath("cleo"));
        QCOMPARE(cleo->login("cleo", server->mintJwt("cleo", kValiditySeconds)).code, 0);
        QCOMPARE(cleo->join(group).code, 0);
        auto dan = member("dan", group);
        QVERIFY(dan);
        QCOMPARE(dan->sendText(group, "before").code, 0);
        QVERIFY(!cleo->waitForText("before").isEmpty());
        QTest::qWait((kValiditySeconds + 1) * 1000);
        cleo->networkStatuses.clear();
        cleo->networkCodes.clear();
        // Another attempt would follow within a millisecond or two, long
        // before dan's lines below have made their round trips.
        cleo->client.setReconnectBaseDelayMs(1);
        QVERIFY(cutConnection(*cleo));
        QTRY_VERIFY_WITH_TIMEOUT(cleo->networkCodes.contains(6206), 10000);
        QCOMPARE(cleo->networkStatuses.at(cleo->networkCodes.indexOf(6206)), 3);
        QCOMPARE(cleo->client.loginStatus(), 3);
        QCOMPARE(dan->sendText(group, "away-0").code, 0);
        const int statusesAfterRefusal = cleo->networkStatuses.size();
        for (int i = 1; i < 3; ++i)
            QCOMPARE(dan->sendText(group, QString("away-%1").arg(i)).code, 0);
        // Refused for good: no more attempts with the old signature.
        QCOMPARE(cleo->networkStatuses.size(), statusesAfterRefusal);

        QCOMPARE(cleo->login("cleo", server->mintJwt("cleo", 600)).code, 0);
        QTRY_VERIFY_WITH_TIMEOUT(cleo->client.loginStatus() == 1, 10000);
        QCOMPARE(dan->sendText(group, "after").code, 0);
        QVERIFY(!cleo->waitForText("after").isEmpty());
        QStringList texts;
        for (const QJsonObject& m : cleo->messages)
            texts.append(firstText(m));
        QCOMPARE(texts, QStringList({"before", "away-0", "away-1", "away-2", "after"}));
        QCOMPARE(cleo->sendText(group, "cleo is back").code, 0);
    }

    void hostileMessagesAreDropped_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::newRow("not JSON") << "{{{";
        QTest::newRow("elements not an array") << "{\"message_elem_array\":5}";
        QTest::newRow("text of wrong type") << "{\"message_elem_array\":[{\"elem_type\":0,\"text_elem_content\":7}]}";
        QTest::newRow("image with a file URL")
            << "{\"message_elem_array\":[{\"elem_type\":1,\"image_elem_orig_url\":\"file:///etc/passwd\","
               "\"image_elem_thumb_url\":\"file:///x\",\"image_elem_large_url\":\"file:///x\"}]}";
        QTest::newRow("huge") << "{\"message_elem_array\":[{\"text_elem_content\":\"" + QString(70000, 'x') + "\"}]}";
    }

    void hostileMessagesAreDropped()
    {
        QFETCH(QString, payload);
        static QString group;
        static std::unique_ptr<ImTestUser> sam;
        if (group.isEmpty()) {
            group = newRoom();
            sam = member("sam", group);
        }
        QVERIFY(sam);
        sam->messages.clear();
        // Sent as the platform account would, so the server passes it on.
        QVERIFY(adminSend(group, "<body>x</body><payload xmlns='urn:velmo:im:0'>" + payload.toHtmlEscaped() + "</payload>",
                          "hostile"));
        QVERIFY(adminSend(group, "<body>fine</body><payload xmlns='urn:velmo:im:0'>"
                                 "{&quot;message_elem_array&quot;:[{&quot;elem_type&quot;:0,&quot;text_elem_content&quot;:&quot;fine&quot;}]}</payload>"));
        QVERIFY(!sam->waitForText("fine").isEmpty());
        QCOMPARE(sam->messages.size(), 1);
    }
    // What a member's standard client can write so that the filter reads one
    // text and the reader is shown another.
    void bannedWordReachesNoReader_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("pictureUrl");
        QTest::newRow("payload led by a byte order mark")
            << "harmless"
            << QString(QChar(0xFEFF)) + "{\"message_elem_array\":[{\"elem_type\":0,\"text_elem_content\":\"\\u0076erboten\"}]}"
            << "";
        QTest::newRow("reply quote led by a byte order mark")
            << "harmless"
            << "{\"message_elem_array\":[{\"elem_type\":0,\"text_elem_content\":\"hi\"}],"
               "\"message_cloud_custom_str\":\"\\ufeff{\\\"replyMsgId\\\":\\\"1\\\",\\\"replyContent\\\":"
               "\\\"\\\\u0076erboten\\\"}\"}"
            << "";
        QTest::newRow("picture address joining the banned word")
            << "verbhttps://img.example/b.pngoten" << "" << "https://img.example/b.png";
    }

    void bannedWordReachesNoReader()
    {
        QFETCH(QString, body);
        QFETCH(QString, payload);
        QFETCH(QString, pictureUrl);
        const QString group = newRoom();
        auto reader = member("wes", group);
        QVERIFY(reader);
        TestXmppClient sender(*server);
        QVERIFY(sender.login("xia", server->mintJwt("xia", 600)));
        const auto joined = sender.join(server->roomJid(group), "xia");
        QVERIFY(joined && joined->type() != QXmppPresence::Error);

        QXmppElementList extensions;
        if (!payload.isEmpty()) {
            QXmppElement element;
            element.setTagName("payload");
            element.setAttribute("xmlns", MessageCodec::payloadNamespace());
            element.setValue(payload);
            extensions.append(element);
        }
        if (!pictureUrl.isEmpty()) {
            QXmppElement url;
            url.setTagName("url");
            url.setValue(pictureUrl);
            QXmppElement oob;
            oob.setTagName("x");
            oob.setAttribute("xmlns", "jabber:x:oob");
            oob.appendChild(url);
            extensions.append(oob);
        }
        sender.sendGroup(server->roomJid(group), body, extensions);
        sender.sendGroup(server->roomJid(group), "sentinel");
        QVERIFY(!reader->waitForText("sentinel").isEmpty());
        for (const QJsonObject& m : qAsConst(reader->messages)) {
            for (const QString& text : shownTexts(m))
                QVERIFY2(!text.contains("verboten", Qt::CaseInsensitive), qPrintable(text));
        }
    }
};

QTEST_GUILESS_MAIN(TestImSdk)
#include "tst_imsdk.moc"
