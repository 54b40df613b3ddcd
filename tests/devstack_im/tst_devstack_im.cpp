/*
 * Integration tests for the IM server fixture: initTestCase starts one server with a list of
 * banned words and a short retract window, and cleanupTestCase checks that tearing it down removes
 * its state and its process. Most tests create a fresh room with newRoom and place users in it
 * with userIn, which logs in with a fixture-minted JWT and joins with the user id as nick. Sends
 * are matched to their echoes, bounces and archive entries through ids recorded by TestXmppClient,
 * and a clean marker message is often sent so that an absent message can be checked without
 * waiting long. Other tests reach the server's HTTP side: file upload and the admin API.
 */
#include "ejabberd_fixture.h"
#include "test_xmpp_client.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <QXmppHttpUploadIq.h>
#include <QXmppUploadRequestManager.h>

#include <memory>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <optional>

namespace {

// Given to the server in initTestCase; takeBack waits one second longer than this to land outside
// the window.
const int kRetractWindowSeconds = 3;

// A bounce carries the id of the message it refuses, which is how a send is paired with its error.
bool isErrorFor(const QXmppMessage& m, const QString& id)
{
    return m.type() == QXmppMessage::Error && m.id() == id;
}

std::function<bool(const QXmppMessage&)> groupBody(const QString& body)
{
    return [body](const QXmppMessage& m) { return m.type() == QXmppMessage::GroupChat && m.body() == body; };
}

// Sets the namespace as an ordinary xmlns attribute, then adds any further attributes in key
// order.
QXmppElement element(const QString& name, const QString& ns, const QMap<QString, QString>& attributes = {})
{
    QXmppElement el;
    el.setTagName(name);
    el.setAttribute("xmlns", ns);
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        el.setAttribute(it.key(), it.value());
    return el;
}

} // namespace

class TestDevstackIm : public QObject
{
    Q_OBJECT

private:
    // Held through a pointer so that cleanupTestCase can destroy the fixture at a known point and
    // then check what it left behind.
    std::unique_ptr<EjabberdFixture> server;
    // Gives room1, room2, …, so each test and each data row starts with an empty room and an empty
    // archive.
    int roomCounter = 0;

    // Returns an empty string when the fixture cannot create the room.
    QString newRoom(const QMap<QString, QString>& options = {})
    {
        const QString name = QString("room%1").arg(++roomCounter);
        if (!server->createRoom(name, options))
            return {};
        return server->roomJid(name);
    }

    std::unique_ptr<TestXmppClient> userIn(const QString& userId, const QString& roomJid)
    {
        auto client = std::make_unique<TestXmppClient>(*server);
        // A JWT valid for 600 s serves as the login password.
        if (!client->login(userId, server->mintJwt(userId, 600)))
            return nullptr;
        // The nick equals the user id, the only nick that nickMustBeUserId shows the server
        // accepting.
        const auto answer = client->join(roomJid, userId);
        if (!answer || answer->type() == QXmppPresence::Error)
            return nullptr;
        return client;
    }

    // Sends `body` as `from` and returns the archive id `to` sees on it.
    QString deliver(TestXmppClient& from, TestXmppClient& to, const QString& roomJid, const QString& body)
    {
        // The archive id comes from the copy the receiver sees; an empty string means it did not
        // arrive within the default 10 s.
        from.sendGroup(roomJid, body);
        const auto received = to.waitForMessage(groupBody(body));
        return received ? received->stanzaId() : QString();
    }

private slots:
    void initTestCase()
    {
        EjabberdFixture::Options options;
        options.bannedWords = QStringList{"verboten", "Schlimm"};
        options.retractWindowSeconds = kRetractWindowSeconds;
        server = std::make_unique<EjabberdFixture>(options);
        // Measures only the server start-up, for the log.
        QElapsedTimer timer;
        timer.start();
        QVERIFY2(server->start(), qPrintable(server->errorString()));
        qInfo("ejabberd started in %lld ms", timer.elapsed());
        QVERIFY(server->isRunning());
    }

    void cleanupTestCase()
    {
        // Read before the fixture is destroyed, because destruction is what removes the directory
        // and ends the process.
        const QString stateDir = server->stateDir();
        QFile pidFile(server->settings().value("VELMO_EJABBERD_PID_FILE"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        // toLongLong yields 0 on unreadable text, so the check below fails on an empty or
        // malformed PID file.
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
        QVERIFY(pid > 0);
        // Destroying the fixture must stop the server and delete its state directory.
        server.reset();
        QVERIFY(!QDir(stateDir).exists());
        QVERIFY(!EjabberdFixture::processRuns(pid));
    }

    void jwtLogin_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("valid") << "valid" << true;
        QTest::newRow("expired") << "expired" << false;
        QTest::newRow("wrong key") << "wrongkey" << false;
        QTest::newRow("other user's token") << "otheruser" << false;
        QTest::newRow("garbage") << "garbage" << false;
        QTest::newRow("unsigned") << "unsigned" << false;
    }

    void jwtLogin()
    {
        // Each row builds a different token for the same user; only "valid" may log in.
        QFETCH(QString, kind);
        QFETCH(bool, accepted);
        const QString user = "jwtuser";
        QString token;
        // Cases: expired has exp 60 s in the past; wrongkey signs correct claims with a key the
        // server does not hold; unsigned keeps the header and payload and leaves the signature
        // empty after the final dot.
        if (kind == "valid")
            token = server->mintJwt(user, 300);
        else if (kind == "expired")
            token = server->mintJwt(user, -60);
        else if (kind == "wrongkey")
            token = EjabberdFixture::signJwt({{"jid", server->userJid(user)},
                                              {"exp", double(QDateTime::currentSecsSinceEpoch() + 300)}},
                                             QByteArray(32, 'x'));
        else if (kind == "otheruser")
            token = server->mintJwt("someoneelse", 300);
        else if (kind == "garbage")
            token = "not-a-token";
        else if (kind == "unsigned")
            token = server->mintJwt(user, 300).section('.', 0, 1) + '.';

        TestXmppClient client(*server);
        // A refused token must arrive as a stream error with not-authorized, not as a time-out.
        QCOMPARE(client.login(user, token), accepted);
        if (!accepted) {
            QCOMPARE(client.lastError(), QXmppClient::XmppStreamError);
            QCOMPARE(client.lastStreamError(), QXmppStanza::Error::NotAuthorized);
        }
    }

    void groupMessageHasSharedNumericArchiveId()
    {
        const QString room = newRoom();
        QVERIFY(!room.isEmpty());
        auto alice = userIn("alice", room);
        auto bob = userIn("bob", room);
        QVERIFY(alice && bob);

        // Mentions and custom payloads must reach the other side untouched.
        QXmppElement payload = element("payload", "urn:velmo:im:0", {{"type", "custom"}});
        // The payload's JSON travels as the element's text and must come back byte for byte.
        payload.setValue("{\"replyMsgId\":\"42\",\"time\":\"1700000000\"}");
        const QXmppElement mention = element("reference", "urn:xmpp:reference:0",
                                             {{"type", "mention"}, {"uri", "xmpp:" + server->userJid("bob")}});
        alice->sendGroup(room, "hello @bob", {payload, mention});

        const auto atBob = bob->waitForMessage(groupBody("hello @bob"));
        const auto atAlice = alice->waitForMessage(groupBody("hello @bob"));
        QVERIFY(atBob && atAlice);
        QCOMPARE(atBob->from(), room + "/alice");
        bool numeric = false;
        // The archive id must parse as a positive integer.
        const qulonglong id = atBob->stanzaId().toULongLong(&numeric);
        QVERIFY2(numeric && id > 0, qPrintable(atBob->stanzaId()));
        // Below 2^53 an integer is exact as a double, so clients that read the id as a JSON number
        // keep it unchanged.
        QVERIFY(id < (1ULL << 53));
        // The sender's echo and the receiver's copy carry the same archive id.
        QCOMPARE(atAlice->stanzaId(), atBob->stanzaId());

        QXmppElement gotPayload, gotMention;
        for (const QXmppElement& e : atBob->extensions()) {
            if (e.tagName() == "payload")
                gotPayload = e;
            if (e.tagName() == "reference")
                gotMention = e;
        }
        QCOMPARE(gotPayload.attribute("xmlns"), QString("urn:velmo:im:0"));
        QCOMPARE(gotPayload.value(), payload.value());
        QCOMPARE(gotMention.attribute("uri"), mention.attribute("uri"));

        // The room is new, so its archive holds exactly this one message.
        const QList<QXmppMessage> archive = bob->roomArchive(room);
        QCOMPARE(archive.size(), 1);
        QCOMPARE(archive.first().stanzaId(), atBob->stanzaId());
        QCOMPARE(archive.first().body(), QString("hello @bob"));
    }

    void nickMustBeUserId_data()
    {
        QTest::addColumn<QString>("nick");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("own user id") << "carol" << true;
        QTest::newRow("other name") << "Carol the Great" << false;
        QTest::newRow("other user's id") << "alice" << false;
        QTest::newRow("case differs") << "Carol" << false;
    }

    // A new room per row; each row uses carol's own account and changes only the nick.
    void nickMustBeUserId()
    {
        QFETCH(QString, nick);
        QFETCH(bool, accepted);
        const QString room = newRoom();
        TestXmppClient carol(*server);
        QVERIFY(carol.login("carol", server->mintJwt("carol", 300)));
        // join returns either the own presence or an error presence; an empty optional would mean
        // a time-out.
        const auto answer = carol.join(room, nick);
        QVERIFY(answer);
        // The match is case-sensitive: "Carol" is refused for user "carol", with not-acceptable.
        QCOMPARE(answer->type() != QXmppPresence::Error, accepted);
        if (!accepted)
            QCOMPARE(answer->error().condition(), QXmppStanza::Error::NotAcceptable);
    }

    void bannedWordBouncesAndIsNotArchived_data()
    {
        QTest::addColumn<QString>("body");
        // The rows show that matching ignores case and finds the word inside a longer text;
        // "Schlimm", configured with a capital, matches "schlimm".
        QTest::newRow("exact") << "verboten";
        QTest::newRow("inside text, other case") << "das ist VERBOTEN hier";
        QTest::newRow("list entry with capitals") << "ganz schlimm";
    }

    void bannedWordBouncesAndIsNotArchived()
    {
        QFETCH(QString, body);
        const QString room = newRoom();
        auto alice = userIn("alice", room);
        auto bob = userIn("bob", room);
        QVERIFY(alice && bob);

        // The returned id is what pairs the sent message with its policy-violation bounce.
        const QString id = alice->sendGroup(room, body);
        const auto bounce = alice->waitForMessage([&](const QXmppMessage& m) { return isErrorFor(m, id); });
        QVERIFY(bounce);
        QCOMPARE(bounce->error().condition(), QXmppStanza::Error::PolicyViolation);

        // A clean message sent afterwards arrives; the banned one never did.
        QVERIFY(!deliver(*alice, *bob, room, "clean text").isEmpty());
        // By now bob has received the later clean message, so a time-out of 0 checks only the
        // messages already recorded.
        QVERIFY(!bob->waitForMessage(groupBody(body), 0));
        const QList<QXmppMessage> archive = bob->roomArchive(room);
        QCOMPARE(archive.size(), 1);
        QCOMPARE(archive.first().body(), QString("clean text"));
    }

    void secondLoginReplacesFirst()
    {
        // Same user on two resources; the second session must push out the first with a conflict
        // stream error.
        TestXmppClient first(*server), second(*server);
        QVERIFY(first.login("dave", server->mintJwt("dave", 300), "desk"));
        QVERIFY(second.login("dave", server->mintJwt("dave", 300), "laptop"));
        // Polls for up to 10 s because the first client learns of the conflict only after the
        // second has logged in.
        QTRY_COMPARE_WITH_TIMEOUT(first.lastError(), QXmppClient::XmppStreamError, 10000);
        QCOMPARE(first.lastStreamError(), QXmppStanza::Error::Conflict);
        QVERIFY(second.xmpp().isConnected());
    }

    void takeBack_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<int>("delaySeconds");
        QTest::addColumn<bool>("passes");
        QTest::newRow("own message at once") << "sender" << 0 << true;
        QTest::newRow("another user's message") << "other" << 0 << false;
        // A delay of kRetractWindowSeconds + 1 is four seconds, one past the three-second window.
        QTest::newRow("own message after the window") << "sender" << kRetractWindowSeconds + 1 << false;
        // The admin account may take back a message even after the window has closed.
        QTest::newRow("platform service, after the window") << "admin" << kRetractWindowSeconds + 1 << true;
        QTest::newRow("unknown message id") << "unknown" << 0 << false;
    }

    void takeBack()
    {
        QFETCH(QString, who);
        QFETCH(int, delaySeconds);
        QFETCH(bool, passes);
        const QString room = newRoom();
        auto alice = userIn("alice", room);
        auto bob = userIn("bob", room);
        QVERIFY(alice && bob);
        std::unique_ptr<TestXmppClient> admin;
        if (who == "admin") {
            admin = std::make_unique<TestXmppClient>(*server);
            // The admin logs in with the fixture's password, and its nick is the local part of its
            // JID (the text before '@').
            const QString adminUser = server->adminJid().section('@', 0, 0);
            QVERIFY(admin->login(adminUser, server->adminPassword()));
            const auto joined = admin->join(room, adminUser);
            QVERIFY(joined && joined->type() != QXmppPresence::Error);
        }

        const QString target = deliver(*alice, *bob, room, "take me back");
        QVERIFY(!target.isEmpty());
        // Rows with a delay of 0 do not wait.
        QTest::qWait(delaySeconds * 1000);

        // "other" is bob retracting alice's message; "admin" is the admin; "sender" and "unknown"
        // are alice.
        TestXmppClient* retractor = who == "other" ? bob.get() : who == "admin" ? admin.get() : alice.get();
        // "12345" is simply an id that does not name the message just delivered to this new room.
        const QString retractId = retractor->retract(room, who == "unknown" ? "12345" : target);
        // A retraction that passes is broadcast with apply-to naming the target and a retract
        // child inside it; one that fails bounces to the retractor with not-allowed and is not
        // broadcast.
        if (passes) {
            const auto notice = bob->waitForMessage([&](const QXmppMessage& m) {
                return m.type() == QXmppMessage::GroupChat && m.id() == retractId;
            });
            QVERIFY(notice);
            bool found = false;
            for (const QXmppElement& e : notice->extensions())
                found = found || (e.tagName() == "apply-to" && e.attribute("id") == target
                                  && !e.firstChildElement("retract").isNull());
            QVERIFY(found);
        } else {
            // The bounce goes to whoever sent the retraction, matched by the retraction's own id.
            const auto bounce = retractor->waitForMessage([&](const QXmppMessage& m) { return isErrorFor(m, retractId); });
            QVERIFY(bounce);
            QCOMPARE(bounce->error().condition(), QXmppStanza::Error::NotAllowed);
            // alice must not see the refused retraction as a groupchat within 500 ms.
            QVERIFY(!alice->waitForMessage([&](const QXmppMessage& m) {
                return m.type() == QXmppMessage::GroupChat && m.id() == retractId;
            }, 500));
        }
    }

    // A take-back names one message, in one spelling or both: each target
    // counts, not only the first one found.
    void takeBackNamesOneMessage_data()
    {
        QTest::addColumn<QStringList>("targets");
        QTest::addColumn<bool>("passes");
        QTest::newRow("own message in both spellings") << QStringList{"fasten:own", "retract1:own"} << true;
        QTest::newRow("own message, then another user's") << QStringList{"retract1:own", "fasten:other"} << false;
        QTest::newRow("two apply-to, the second another user's") << QStringList{"fasten:own", "fasten:other"} << false;
        QTest::newRow("own message and one without an id") << QStringList{"retract1:own", "retract1:"} << false;
    }

    // Each target is "<spelling>:<owner>": fasten puts a retract inside apply-to, retract1 uses a
    // retract element with an id attribute; the owner picks an id from the map below.
    void takeBackNamesOneMessage()
    {
        QFETCH(QStringList, targets);
        QFETCH(bool, passes);
        const QString room = newRoom();
        auto alice = userIn("alice", room);
        auto bob = userIn("bob", room);
        QVERIFY(alice && bob);
        // "own" is bob's message because bob sends the retraction; "other" is alice's; the "" key
        // maps "retract1:" to an empty id.
        const QMap<QString, QString> ids{{"own", deliver(*bob, *alice, room, "bob's")},
                                         {"other", deliver(*alice, *bob, room, "alice's")},
                                         {"", ""}};
        QVERIFY(!ids.value("own").isEmpty() && !ids.value("other").isEmpty());

        QXmppElementList retractions;
        for (const QString& target : targets) {
            // section(':', 1) takes the part after the colon: "fasten:own" gives "own".
            const QString id = ids.value(target.section(':', 1));
            if (target.startsWith("fasten:")) {
                QXmppElement applyTo = element("apply-to", "urn:xmpp:fasten:0", {{"id", id}});
                applyTo.appendChild(element("retract", "urn:xmpp:message-retract:0"));
                retractions.append(applyTo);
            } else {
                // This spelling carries the id directly on retract, in a different namespace
                // version than the one nested in apply-to.
                retractions.append(element("retract", "urn:xmpp:message-retract:1", {{"id", id}}));
            }
        }
        // All the spellings go out in one message, so the server has to judge every target
        // together.
        const QString retractId = bob->sendGroup(room, "This message was taken back", retractions);
        const auto isRetraction = [&](const QXmppMessage& m) {
            return m.type() == QXmppMessage::GroupChat && m.id() == retractId;
        };
        if (passes) {
            QVERIFY(alice->waitForMessage(isRetraction));
            return;
        }
        // A mixed or incomplete set bounces with bad-request, which differs from the not-allowed
        // of a single wrong target in takeBack.
        const auto bounce = bob->waitForMessage([&](const QXmppMessage& m) { return isErrorFor(m, retractId); });
        QVERIFY(bounce);
        QCOMPARE(bounce->error().condition(), QXmppStanza::Error::BadRequest);
        // A later marker message from bob arrives before alice is checked with a time-out of 0.
        QVERIFY(!deliver(*bob, *alice, room, "after").isEmpty());
        QVERIFY(!alice->waitForMessage(isRetraction, 0));
    }

    void mutedMemberIsForbidden()
    {
        // A moderated room where new occupants are not members by default; erin is made a member
        // before she joins.
        const QString room = newRoom({{"moderated", "true"}, {"members_by_default", "false"}});
        // The first part of the room JID (before '@') is the room name the fixture's API expects.
        QVERIFY(server->setAffiliation(room.section('@', 0, 0), "erin", "member"));
        auto erin = userIn("erin", room);
        auto frank = userIn("frank", room);
        QVERIFY(erin && frank);
        QVERIFY(!deliver(*erin, *frank, room, "before the mute").isEmpty());

        // Setting erin's affiliation back to none takes away her right to speak in the moderated
        // room.
        QVERIFY(server->setAffiliation(room.section('@', 0, 0), "erin", "none"));
        // The role change reaches the occupants as a presence; give it a moment.
        QTest::qWait(300);
        const QString id = erin->sendGroup(room, "while muted");
        const auto bounce = erin->waitForMessage([&](const QXmppMessage& m) { return isErrorFor(m, id); });
        QVERIFY(bounce);
        // The bounce must be of type auth with condition forbidden, not just any error.
        QCOMPARE(bounce->error().type(), QXmppStanza::Error::Auth);
        QCOMPARE(bounce->error().condition(), QXmppStanza::Error::Forbidden);
        QVERIFY(!frank->waitForMessage(groupBody("while muted"), 500));
    }

    void httpUploadRoundTrip()
    {
        TestXmppClient gina(*server);
        QVERIFY(gina.login("gina", server->mintJwt("gina", 300)));
        std::optional<QXmppHttpUploadSlotIq> slot;
        bool failed = false;
        connect(gina.uploads(), &QXmppUploadRequestManager::slotReceived, this,
                [&](const QXmppHttpUploadSlotIq& iq) { slot = iq; });
        connect(gina.uploads(), &QXmppUploadRequestManager::requestFailed, this,
                [&](const QXmppHttpUploadRequestIq&) { failed = true; });
        QByteArray data(200 * 1024, Qt::Uninitialized);
        // The byte at i is i*7 + i/256, so the pattern shifts at each 256-byte boundary: i=0 gives
        // 0, while i=256 gives 1793, which is 1 as a byte.
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 7 + i / 256);
        // Asks the upload service for a slot for this file name, size and type; exactly one of the
        // two signals is expected.
        gina.uploads()->requestUploadSlot("picture.png", data.size(), QMimeDatabase().mimeTypeForName("image/png"),
                                          server->uploadDomain());
        QTRY_VERIFY_WITH_TIMEOUT(slot || failed, 10000);
        QVERIFY(!failed);

        QNetworkAccessManager network;
        QNetworkRequest put(slot->putUrl());
        // The fixture's SSL configuration is needed to trust the upload server's certificate.
        put.setSslConfiguration(server->sslConfiguration());
        put.setHeader(QNetworkRequest::ContentTypeHeader, "image/png");
        std::unique_ptr<QNetworkReply> putReply(network.put(put, data));
        QTRY_VERIFY_WITH_TIMEOUT(putReply->isFinished(), 10000);
        QCOMPARE(putReply->error(), QNetworkReply::NoError);
        // The upload must answer 201 Created.
        QCOMPARE(putReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);

        QNetworkRequest get(slot->getUrl());
        get.setSslConfiguration(server->sslConfiguration());
        std::unique_ptr<QNetworkReply> getReply(network.get(get));
        QTRY_VERIFY_WITH_TIMEOUT(getReply->isFinished(), 10000);
        QCOMPARE(getReply->error(), QNetworkReply::NoError);
        // Downloading from the GET URL must return the uploaded bytes unchanged.
        QCOMPARE(getReply->readAll(), data);
    }

    void endedProcessNotYetCollectedHasEnded()
    {
        // A detached server's parent is whatever reaps orphans here, which may
        // take its time: an ended server not yet collected has ended.
        const pid_t child = ::fork();
        // The child exits at once without running any of the parent's cleanup.
        QVERIFY(child >= 0);
        if (child == 0)
            ::_exit(0);
        // Zero-initialised before waitid fills it in.
        siginfo_t info{};
        // Waits for the end without collecting it: the child stays a zombie.
        QCOMPARE(::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
        // kill with signal 0 still succeeds: the process id exists even though the child has
        // ended.
        QCOMPARE(::kill(child, 0), 0);
        // processRuns must report the zombie as not running, even though kill(pid, 0) would say it
        // exists.
        QVERIFY(!EjabberdFixture::processRuns(child));
        // The test process itself must be reported as running.
        QVERIFY(EjabberdFixture::processRuns(::getpid()));
        // Collects the zombie so that the test leaves nothing behind.
        QCOMPARE(::waitpid(child, nullptr, 0), child);
    }

    void adminApiRefusesWrongCredentials()
    {
        // The fixture's own calls carry the admin password; a call without it
        // must not be able to create rooms.
        QNetworkAccessManager network;
        // The request carries no credentials, only TLS settings and a JSON body.
        QNetworkRequest request(QUrl(server->settings().value("VELMO_XMPP_API_URL") + "/create_room_with_opts"));
        request.setSslConfiguration(server->sslConfiguration());
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const QJsonObject args{{"name", "sneaky"}, {"service", server->mucDomain()},
                               {"host", server->domain()}, {"options", QJsonArray()}};
        std::unique_ptr<QNetworkReply> reply(network.post(request, QJsonDocument(args).toJson()));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
        // Any status other than 200 counts as a refusal.
        QVERIFY(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200);
        // The fixture's own call lists the rooms on every MUC service, to prove that "sneaky" was
        // not created.
        const auto rooms = server->callApi("muc_online_rooms", {{"service", "global"}});
        QVERIFY(rooms.ok);
        QVERIFY(!rooms.body.toArray().contains(server->roomJid("sneaky")));
    }
};

QTEST_GUILESS_MAIN(TestDevstackIm)
#include "tst_devstack_im.moc"
