// Members on standard XMPP clients in a group of ours, against the real IM
// server: an outside client (slixmpp, outside_member.py) plays the other
// member while the IM library plays ours.
#include "ejabberd_fixture.h"
#include "im_test_user.h"
#include "outside_member.h"

#include <QImage>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const quint64 kAppId = 1400000779;

QString firstText(const QJsonObject& message)
{
    for (const QJsonValue& v : message.value("message_elem_array").toArray()) {
        if (v.toObject().value("elem_type").toInt() == 0)
            return v.toObject().value("text_elem_content").toString();
    }
    return {};
}

QStringList pictureUrls(const QJsonObject& message)
{
    QStringList out;
    for (const QJsonValue& v : message.value("message_elem_array").toArray()) {
        if (v.toObject().value("elem_type").toInt() == 1)
            out.append(v.toObject().value("image_elem_orig_url").toString());
    }
    return out;
}

quint64 uniqueId(const QJsonObject& message)
{
    return quint64(message.value("message_unique_id").toDouble());
}

bool isMessage(const QJsonObject& e, const QString& nick)
{
    return e.value("event") == "message" && e.value("nick") == nick;
}

} // namespace

class TestOutsideClient : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<EjabberdFixture> server;
    QTemporaryDir dataDir;
    int roomCounter = 0;

    // A group where `ours` (the IM library) and `outside` (a standard client)
    // are members; the outside member's profile is "<Name> (outside)".
    QString newGroup(const QString& ours, const QString& outside)
    {
        const QString group = QString("mixed%1").arg(++roomCounter);
        if (!server->createRoom(group) || !server->setAffiliation(group, ours, "member")
            || !server->setAffiliation(group, outside, "member"))
            return {};
        const QString nick = outside.left(1).toUpper() + outside.mid(1) + " (outside)";
        if (!server->callApi("set_vcard", {{"user", outside}, {"host", server->domain()}, {"name", "NICKNAME"},
                                           {"content", nick}}).ok)
            return {};
        return group;
    }

    std::unique_ptr<ImTestUser> member(const QString& id, const QString& group)
    {
        return ImTestUser::member(kAppId, dataDir.filePath(id), id, server->mintJwt(id, 600), group);
    }

    std::unique_ptr<OutsideMember> outsider(const QString& id, const QString& group)
    {
        auto o = std::make_unique<OutsideMember>(*server, id, group);
        return o->start() ? std::move(o) : nullptr;
    }

    QJsonObject groupDetail(ImTestUser& u, const QString& group)
    {
        const auto r = u.wait([&](ImClient::Completion done) {
            return u.client.getGroupInfo(QJsonDocument(QJsonArray{group}).toJson(), done);
        });
        return r.array().at(0).toObject().value("get_groups_info_result_info").toObject();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dataDir.isValid());
        server = std::make_unique<EjabberdFixture>();
        QVERIFY2(server->start(), qPrintable(server->errorString()));
        QVERIFY(ImTestUser::useServer(*server, dataDir.filePath("environments.ini"), kAppId));
    }

    void cleanupTestCase() { server.reset(); }


    // A body-only message shows as text from its sender, live and in history,
    // with the archive id as its sequence and the profile from the vCard.
    void plainMessagesIn()
    {
        const QString group = newGroup("ana", "olive");
        auto ana = member("ana", group);
        auto olive = outsider("olive", group);
        QVERIFY(ana && olive);
        const QString text = "hello <b>all</b> & https://example.org/page";
        const quint64 archiveId = olive->say("p1", text);
        QVERIFY(archiveId > 0);

        const QJsonObject live = ana->waitForText(text);
        QVERIFY(!live.isEmpty());
        QCOMPARE(live.value("message_sender").toString(), QString("olive"));
        QCOMPARE(uniqueId(live), archiveId);
        QCOMPARE(quint64(live.value("message_seq").toDouble()), archiveId);
        QCOMPARE(live.value("message_elem_array").toArray().size(), 1);
        QCOMPARE(live.value("message_sender_profile").toObject().value("user_profile_nick_name").toString(),
                 QString("Olive (outside)"));
        QVERIFY(!live.value("message_is_from_self").toBool());
        // The role is the server's stamp, as for our own messages.
        QCOMPARE(QJsonDocument::fromJson(live.value("message_cloud_custom_str").toString().toUtf8())
                     .object().value("admin_identity").toInt(), 1);

        auto reader = member("ada", group);
        QVERIFY(reader);
        const QJsonArray page = reader->history(group, 10).array();
        QCOMPARE(page.size(), 1);
        const QJsonObject archived = page.at(0).toObject();
        QCOMPARE(firstText(archived), text);
        QCOMPARE(uniqueId(archived), archiveId);
        QCOMPARE(archived.value("message_sender").toString(), QString("olive"));
        QCOMPARE(archived.value("message_status").toInt(), 2);
        // Reply look-ups find it by its sequence.
        const QJsonArray bySeq = reader->bySeq(group, archiveId).array();
        QCOMPARE(bySeq.size(), 1);
        QCOMPARE(firstText(bySeq.at(0).toObject()), text);
    }

    void picturesIn_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("oob");
        QTest::addColumn<QString>("text");      // the text element expected ("" none)
        QTest::addColumn<QStringList>("pictures");
        const QString url = "https://upload.example/abc/cat.png";
        QTest::newRow("upload as standard clients send it") << url << url << "" << QStringList{url};
        // The caption is shown whole, as the server's word filter read it.
        QTest::newRow("with a caption") << "my cat " + url << url << "my cat " + url << QStringList{url};
        QTest::newRow("plain http is no picture")
            << "http://upload.example/cat.png" << "http://upload.example/cat.png" << "http://upload.example/cat.png"
            << QStringList{};
        QTest::newRow("file address is no picture")
            << "see file:///etc/passwd" << "file:///etc/passwd" << "see file:///etc/passwd" << QStringList{};
        const QString longUrl = "https://upload.example/" + QString(3000, 'a') + ".png";
        QTest::newRow("overlong address is no picture") << "long" << longUrl << "long" << QStringList{};
    }

    // Out-of-band addresses (XEP-0066) become pictures under our image rules.
    void picturesIn()
    {
        QFETCH(QString, body);
        QFETCH(QString, oob);
        QFETCH(QString, text);
        QFETCH(QStringList, pictures);
        const QString group = newGroup("bea", "pete");
        auto bea = member("bea", group);
        auto pete = outsider("pete", group);
        QVERIFY(bea && pete);
        const quint64 archiveId = pete->say("pic", body, oob);
        QVERIFY(archiveId > 0);
        const QJsonObject got = bea->waitForMessage([&](const QJsonObject& m) { return uniqueId(m) == archiveId; });
        QVERIFY(!got.isEmpty());
        QCOMPARE(firstText(got), text);
        QCOMPARE(pictureUrls(got), pictures);
        for (const QJsonValue& v : got.value("message_elem_array").toArray()) {
            if (v.toObject().value("elem_type").toInt() == 1)
                QCOMPARE(v.toObject().value("image_elem_thumb_url").toString(), pictures.first());
        }
    }

    // A picture shared the way standard clients share files: an HTTP upload
    // (XEP-0363), then its address as body and out-of-band URL.
    void uploadedPictureIn()
    {
        const QString group = newGroup("cora", "uma");
        auto cora = member("cora", group);
        auto uma = outsider("uma", group);
        QVERIFY(cora && uma);
        const QString path = dataDir.filePath("upload.png");
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QVERIFY(picture.save(path));
        uma->command({{"cmd", "upload"}, {"ref", "u1"}, {"path", path}, {"service", server->uploadDomain()}});
        const QJsonObject got = cora->waitForMessage([](const QJsonObject& m) { return !pictureUrls(m).isEmpty(); });
        QVERIFY(!got.isEmpty());
        QCOMPARE(got.value("message_sender").toString(), QString("uma"));
        QCOMPARE(firstText(got), QString());
        const QString url = pictureUrls(got).first();
        QVERIFY2(url.startsWith("https://") && url.endsWith("/upload.png"), qPrintable(url));
    }

    // What a standard client sees of our messages: readable text with
    // emoticon names, pictures as "[image]" and an out-of-band address, a
    // quote line for replies, mentioned members by name.
    void ourMessagesOut()
    {
        const QString group = newGroup("cai", "quinn");
        auto cai = member("cai", group);
        auto quinn = outsider("quinn", group);
        QVERIFY(cai && quinn);

        const QString cloud = QString::fromUtf8(QJsonDocument(QJsonObject{
            {"replyName", "Quinn"}, {"replyContent", "who is coming?\nsecond line"}, {"replyMsgSeq", "1"},
            {"admin_identity", 1}}).toJson(QJsonDocument::Compact));
        const auto reply = cai->send(group, {{"message_elem_array",
                                              QJsonArray{QJsonObject{{"elem_type", 0},
                                                                     {"text_elem_content", "me [smile]"}}}},
                                             {"message_group_at_user_array", QJsonArray{"quinn"}},
                                             {"message_cloud_custom_str", cloud}});
        QCOMPARE(reply.code, 0);
        const QJsonObject seen = quinn->waitForBody("me [smile]");
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.value("body").toString(), QString("> Quinn: who is coming?\n@Quinn (outside) me [smile]"));
        QCOMPARE(seen.value("archive_id").toString().toULongLong(), uniqueId(reply.object()));

        const QString path = dataDir.filePath("dot.png");
        QImage dot(4, 4, QImage::Format_RGB32);
        dot.fill(Qt::red);
        QVERIFY(dot.save(path));
        const auto picture = cai->send(group, {{"message_elem_array",
                                                QJsonArray{QJsonObject{{"elem_type", 0}, {"text_elem_content", "look"}},
                                                           QJsonObject{{"elem_type", 1},
                                                                       {"image_elem_orig_path", path},
                                                                       {"image_elem_level", 1}}}}});
        QCOMPARE(picture.code, 0);
        const QString url = pictureUrls(picture.object()).value(0);
        QVERIFY(!url.isEmpty());
        const QJsonObject pictureSeen = quinn->waitForBody("look");
        QCOMPARE(pictureSeen.value("body").toString(), "look [image] " + url);
        QCOMPARE(pictureSeen.value("oob").toArray(), QJsonArray{url});
    }

    // Take-backs travel as retractions (XEP-0424) with a fallback body, both
    // ways, under the same rules: own message within the window; the
    // platform service always.
    void takeBacksBothWays()
    {
        const QString group = newGroup("dee", "rosa");
        auto dee = member("dee", group);
        auto rosa = outsider("rosa", group);
        QVERIFY(dee && rosa);

        // Ours, as a standard client sees it.
        const QJsonObject mine = dee->sendText(group, "oops").object();
        QVERIFY(!rosa->waitForBody("oops").isEmpty());
        QCOMPARE(dee->revoke(group, mine).code, 0);
        const QString target = QString::number(uniqueId(mine));
        const QJsonObject retraction = rosa->waitFor([&](const QJsonObject& e) {
            return isMessage(e, "dee") && e.value("retracts").toArray().contains(target);
        });
        QVERIFY(!retraction.isEmpty());
        QCOMPARE(retraction.value("retracts").toArray(), (QJsonArray{target, target})); // both spellings
        QVERIFY(retraction.value("fallback").toBool());
        QVERIFY(!retraction.value("body").toString().isEmpty());

        // Theirs: the sender takes back its own message.
        const quint64 theirs = rosa->say("r1", "sorry, wrong group");
        QVERIFY(!dee->waitForText("sorry, wrong group").isEmpty());
        rosa->command({{"cmd", "retract"}, {"ref", "x1"}, {"target", QString::number(theirs)}});
        QTRY_COMPARE(dee->revokes.size(), 2);
        QCOMPARE(quint64(dee->revokes.last().value("message_locator_unique_id").toDouble()), theirs);
        QVERIFY(!dee->revokes.last().value("message_locator_is_self").toBool());

        // Someone else's message: the server refuses, our window keeps it.
        const QJsonObject keep = dee->sendText(group, "keep this").object();
        QVERIFY(!rosa->waitForBody("keep this").isEmpty());
        rosa->command({{"cmd", "retract"}, {"ref", "x2"}, {"target", QString::number(uniqueId(keep))}});
        const QJsonObject refused = rosa->waitFor([](const QJsonObject& e) {
            return e.value("event") == "error" && e.value("id") == "x2";
        });
        QCOMPARE(refused.value("condition").toString(), QString("not-allowed"));
        // The fallback body of a take-back never becomes a row.
        const quint64 marker = rosa->say("m1", "marker");
        QVERIFY(!dee->waitForText("marker").isEmpty());
        QCOMPARE(dee->revokes.size(), 2);

        // The platform service takes back an outside member's message, in
        // the current spelling of the retraction.
        const QString stanza = QString("<message type='groupchat' to='%1' id='mod1'><body>removed</body>"
                                       "<retract xmlns='urn:xmpp:message-retract:1' id='%2'/></message>")
                                   .arg(server->roomJid(group)).arg(marker);
        QVERIFY(server->callApi("send_stanza", {{"from", server->adminJid()}, {"to", server->roomJid(group)},
                                                {"stanza", stanza}}).ok);
        QTRY_COMPARE(dee->revokes.size(), 3);
        QCOMPARE(quint64(dee->revokes.last().value("message_locator_unique_id").toDouble()), marker);

        // History agrees: taken back, kept, taken back, taken back.
        auto late = member("dot", group);
        QVERIFY(late);
        QMap<QString, int> status;
        for (const QJsonValue& v : late->history(group, 20).array())
            status.insert(firstText(v.toObject()), v.toObject().value("message_status").toInt());
        QCOMPARE(status, (QMap<QString, int>{
                             {"oops", 6}, {"sorry, wrong group", 6}, {"keep this", 2}, {"marker", 6}}));
    }

    // A client may declare namespace prefixes on its stream header; the
    // server's parser hands elements named under them on as written
    // ("w:retract"), so neither the take-back rules nor the word filter knew
    // them, and every reader's stream got a prefix it never saw declared:
    // through the room, in a presence to it, in a private message, a direct
    // message or an IQ. The server refuses such a stanza from its sender; the
    // others never see it.
    void prefixedNamesAreRefused_data()
    {
        // {room}, {kept}: the archive id of another member's message,
        // {occupant}: the standard member in the room, {member}: its own address.
        QTest::addColumn<QString>("stanza");
        const auto inGroup = [](const char* children) {
            return QString("<message type='groupchat' to='{room}' id='p1'>%1</message>").arg(children);
        };
        QTest::newRow("retraction of another member's message") << inGroup("<w:retract id='{kept}'/><body>fallback</body>");
        QTest::newRow("fastened retraction")
            << inGroup("<f:apply-to id='{kept}'><r:retract/></f:apply-to><body>fallback</body>");
        QTest::newRow("prefixed retraction inside a plain apply-to")
            << inGroup("<apply-to xmlns='urn:xmpp:fasten:0' id='{kept}'><r:retract/></apply-to><body>fallback</body>");
        QTest::newRow("banned word in a prefixed body")
            << inGroup("<c:body>so forbiddenword</c:body><store xmlns='urn:xmpp:hints'/>");
        QTest::newRow("banned word in a prefixed payload")
            << inGroup("<body>hi</body><p:payload>{\"message_elem_array\":[{\"elem_type\":0,"
                       "\"text_elem_content\":\"so forbiddenword\"}]}</p:payload>");
        QTest::newRow("prefixed attribute") << inGroup("<x xmlns='urn:example' w:id='1'/><body>hi</body>");
        QTest::newRow("presence to the room") << "<presence to='{room}/xena' id='p1'><c:status>here</c:status></presence>";
        QTest::newRow("private message in the room")
            << "<message type='chat' to='{occupant}' id='p1'><c:body>psst</c:body></message>";
        QTest::newRow("direct message") << "<message type='chat' to='{member}' id='p1'><c:body>psst</c:body></message>";
        QTest::newRow("IQ to the member") << "<iq type='get' to='{member}' id='p1'><p:payload/></iq>";
    }

    void prefixedNamesAreRefused()
    {
        QFETCH(QString, stanza);
        const QString group = QString("prefixed%1").arg(++roomCounter);
        QVERIFY(server->createRoom(group));
        for (const char* user : {"ida", "xena", "yara"})
            QVERIFY(server->setAffiliation(group, user, "member"));
        auto ida = member("ida", group);
        auto yara = outsider("yara", group);
        auto xena = std::make_unique<OutsideMember>(
            *server, "xena", group,
            QStringList{"w=urn:xmpp:message-retract:1", "r=urn:xmpp:message-retract:0", "f=urn:xmpp:fasten:0",
                        "c=jabber:client", "p=urn:velmo:im:0"});
        QVERIFY(ida && yara && xena->start());
        const QJsonObject kept = ida->sendText(group, "keep me").object();
        QVERIFY(!yara->waitForBody("keep me").isEmpty());

        const QString roomJid = server->roomJid(group);
        xena->command({{"cmd", "raw"}, {"ref", "p1"},
                       {"xml", stanza.replace("{room}", roomJid)
                                   .replace("{kept}", QString::number(uniqueId(kept)))
                                   .replace("{occupant}", roomJid + "/yara")
                                   .replace("{member}", server->userJid("yara") + "/outside")}});
        // The sentinel, from the member on the standard client.
        QVERIFY(yara->say("p2", "after") > 0);
        for (const QJsonObject& e : qAsConst(yara->events))
            QVERIFY2(e.value("event") != "disconnected" && e.value("id") != "p1", qPrintable(e.value("event").toString()));
        QVERIFY(!ida->waitForText("after").isEmpty());
        QStringList rows;
        for (const QJsonObject& m : qAsConst(ida->messages))
            rows.append(firstText(m));
        QCOMPARE(rows, QStringList{"after"}); // nothing between its own message and the sentinel
        QVERIFY(ida->revokes.isEmpty());
        auto late = member("zoe", group);
        QVERIFY(late);
        QMap<QString, int> status;
        for (const QJsonValue& v : late->history(group, 20).array())
            status.insert(firstText(v.toObject()), v.toObject().value("message_status").toInt());
        QCOMPARE(status, (QMap<QString, int>{{"keep me", 2}, {"after", 2}}));
        const QJsonObject refused = xena->waitFor([](const QJsonObject& e) {
            return e.value("event") == "error" && e.value("id") == "p1";
        });
        QCOMPARE(refused.value("condition").toString(), QString("bad-request"));
    }

    // Corrections (XEP-0308) and reactions (XEP-0444) are ignored: no new
    // rows, the original stays as it was, live and in history.
    // A standard client held by slow mode or the flood shield gets a
    // standard error whose text says how long to wait.
    void paceRefusalsAreStandardErrors_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("text");
        QTest::newRow("slow mode") << "velmo_set_slow_mode" << "resource-constraint" << "wait 10 s";
        QTest::newRow("flood shield") << "velmo_set_flood_count" << "resource-constraint" << "wait ";
    }

    void paceRefusalsAreStandardErrors()
    {
        QFETCH(QString, command);
        QFETCH(QString, condition);
        QFETCH(QString, text);
        const QString group = newGroup("ivy", "otto");
        QJsonObject args{{"name", group}, {"service", server->mucDomain()}};
        args.insert(command == "velmo_set_slow_mode" ? "seconds" : "count", command == "velmo_set_slow_mode" ? 10 : 1);
        QVERIFY(server->callApi(command, args).ok);
        auto otto = outsider("otto", group);
        QVERIFY(otto);
        QVERIFY(otto->say("p1", "first of otto") != 0);
        otto->command({{"cmd", "send"}, {"ref", "p2"}, {"body", "second of otto"}});
        const QJsonObject refused = otto->waitFor([](const QJsonObject& e) {
            return e.value("event") == "error" && e.value("id") == "p2";
        });
        QCOMPARE(refused.value("condition").toString(), condition);
        QVERIFY2(refused.value("text").toString().contains(text), qPrintable(refused.value("text").toString()));
    }

    void correctionsAndReactionsAreNoRows()
    {
        const QString group = newGroup("eli", "sam");
        auto eli = member("eli", group);
        auto sam = outsider("sam", group);
        QVERIFY(eli && sam);
        const quint64 first = sam->say("s1", "teh plan");
        QVERIFY(!eli->waitForText("teh plan").isEmpty());
        sam->command({{"cmd", "correct"}, {"ref", "s2"}, {"id", "s1"}, {"body", "the plan"}});
        sam->command({{"cmd", "react"}, {"ref", "s3"}, {"id", "s1"}, {"reactions", QJsonArray{"👍"}}});
        QVERIFY(sam->say("s4", "after") > 0);
        QVERIFY(!eli->waitForText("after").isEmpty());
        QStringList rows;
        for (const QJsonObject& m : qAsConst(eli->messages))
            rows.append(firstText(m));
        QCOMPARE(rows, (QStringList{"teh plan", "after"}));

        auto late = member("fay", group);
        QVERIFY(late);
        QStringList archived;
        for (const QJsonValue& v : late->history(group, 20).array())
            archived.prepend(firstText(v.toObject()));
        QCOMPARE(archived, (QStringList{"teh plan", "after"}));
        QCOMPARE(uniqueId(late->history(group, 20).array().last().toObject()), first);
    }

    // A member on another client is in the member list and counts as online.
    void outsidePresenceCounts()
    {
        const QString group = newGroup("gil", "tara");
        auto gil = member("gil", group);
        QVERIFY(gil);
        QTRY_COMPARE(groupDetail(*gil, group).value("group_detial_info_online_member_num").toInt(), 1);
        {
            auto tara = outsider("tara", group);
            QVERIFY(tara);
            const QJsonObject detail = groupDetail(*gil, group);
            QCOMPARE(detail.value("group_detial_info_online_member_num").toInt(), 2);
            QCOMPARE(detail.value("group_detial_info_member_num").toInt(), 2);
            const auto page = gil->wait([&](ImClient::Completion done) {
                return gil->client.getMembers(
                    QJsonDocument(QJsonObject{{"group_get_members_info_list_param_group_id", group}}).toJson(), done);
            });
            QStringList ids;
            for (const QJsonValue& v :
                 page.object().value("group_get_memeber_info_list_result_info_array").toArray())
                ids.append(v.toObject().value("group_member_info_identifier").toString());
            ids.sort();
            QCOMPARE(ids, (QStringList{"gil", "tara"}));
        }
        // Gone when the outside client leaves.
        QTRY_COMPARE_WITH_TIMEOUT(groupDetail(*gil, group).value("group_detial_info_online_member_num").toInt(), 1,
                                  10000);
    }
};

QTEST_GUILESS_MAIN(TestOutsideClient)
#include "tst_outside_client.moc"
