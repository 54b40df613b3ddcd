// The IM service as a cluster, its members and rooms: two IM nodes and two
// platform service instances on one database, started by devstack/stack as
// separate processes. A member on node 1 and a member on node 2 share one
// group: text, pictures and the group's rules across nodes, one history,
// and moderation through either instance holding on either node.
#include "cluster_fixture.h"
#include "im_codes.h"
#include "../support/listening_sockets.h"
#include "../support/process_accounts.h"

#include <velmoclient/api_manager.h>
#include <velmoclient/moderation_api.h>

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The role the window's badge and menu follow, from the server's stamp.
int adminIdentity(const QJsonObject& message)
{
    const QByteArray custom = message.value("message_cloud_custom_str").toString().toUtf8();
    return QJsonDocument::fromJson(custom).object().value("admin_identity").toInt(-1);
}

QString loopbackSocket(quint16 port)
{
    return QString("0100007F:%1").arg(port, 4, 16, QChar('0')).toUpper();
}

} // namespace

class TestCluster : public ClusterFixture
{
    Q_OBJECT

private:
    QNetworkAccessManager network;
    // What the clean-up of the member on two devices answered.
    int cleanedUp = -1;

    QByteArray fetch(const QString& url)
    {
        QNetworkRequest request{QUrl(url)};
        request.setSslConfiguration(stack.sslConfiguration());
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000) || reply->error() != QNetworkReply::NoError)
            return {};
        return reply->readAll();
    }

    // The group's members as `user` reads them, by user id.
    static QMap<QString, QJsonObject> memberList(ImTestUser* user)
    {
        const QJsonObject param{{"group_get_members_info_list_param_group_id", kGroup},
                                {"group_get_members_info_list_param_next_seq", 0}};
        const auto page = user->wait([&](ImClient::Completion done) {
            return user->client.getMembers(QJsonDocument(param).toJson(), done);
        });
        QMap<QString, QJsonObject> members;
        for (const QJsonValue& v : page.object().value("group_get_memeber_info_list_result_info_array").toArray())
            members.insert(v.toObject().value("group_member_info_identifier").toString(), v.toObject());
        return members;
    }

    // The room delivers in order: once a take-back sent after them has
    // reached the readers on both nodes, every take-back sent before it has
    // reached them too.
    bool sentinelTakenBack()
    {
        const QList<ImTestUser*> readers = readersOnBothNodes();
        const auto sent = member("guest")->sendText(kGroup, nextText("guest"));
        if (sent.code != 0 || member("guest")->revoke(kGroup, sent.object()).code != 0)
            return false;
        return QTest::qWaitFor([&] {
            return std::all_of(readers.cbegin(), readers.cend(),
                               [&](ImTestUser* reader) { return revoked(*reader, seqOf(sent.object())); });
        }, 15000);
    }

    PlatformCall::Reply cleanUp(int instance, const QString& caller, const QString& target)
    {
        return post(instance, ApiCleanUp, caller, {{"groupId", kGroup}, {"uid", kUids.value(target)},
                                                   {"within", "600"}});
    }

    // The archive ids of `target`'s standing messages, newest first, as the
    // member card reads them through `instance`.
    QStringList memberMessages(int instance, const QString& target)
    {
        const auto reply = get(instance, ApiMemberMessages, "viewer",
                               {{"groupId", kGroup}, {"uid", kUids.value(target)}, {"count", "50"}});
        QStringList ids;
        for (const QJsonValue& item : reply.data.toObject().value("items").toArray())
            ids << item.toObject().value("msgSeq").toString();
        return reply.error == 0 ? ids : QStringList{"error " + QString::number(reply.error)};
    }

    // The group's moderation log read through `instance`, newest first, one
    // line a step: action, actor, target and what the step's count or
    // seconds were.
    QStringList moderationLog(int instance, const QString& caller, const QString& before = {})
    {
        VelmoHttpRequest::Params fields{{"groupId", kGroup}, {"count", "50"}};
        if (!before.isEmpty())
            fields.append({"before", before});
        const auto reply = get(instance, ApiModerationLog, caller, fields);
        if (reply.error != 0)
            return {"error " + QString::number(reply.error)};
        QStringList steps;
        for (const QJsonValue& value : reply.data.toObject().value("items").toArray()) {
            const QJsonObject item = value.toObject(), detail = item.value("detail").toObject();
            QString step = item.value("action").toString() + " by " + kUids.key(item.value("actor").toString());
            if (!item.value("target").toString().isEmpty())
                step += " of " + kUids.key(item.value("target").toString());
            for (const char* figure : {"count", "seconds"}) {
                if (detail.contains(figure))
                    step += QString(" %1 %2").arg(figure).arg(detail.value(figure).toInt());
            }
            steps << step + " #" + QString::number(item.value("id").toDouble(), 'f', 0);
        }
        return steps;
    }

private slots:
    void nodesFormOneCluster()
    {
        const QStringList both{"velmo1@localhost", "velmo2@localhost"};
        QCOMPARE(stack.clusterOf(1), both);
        QCOMPARE(stack.clusterOf(2), both);
        const QString status = stack.status();
        const QString databasePid =
            QString::fromUtf8(readFile(stack.statePath("postgres/data/postmaster.pid")).split('\n').first());
        QVERIFY(!databasePid.isEmpty());
        for (const QString& what : {QString("velmo1@localhost"), QString("velmo2@localhost"),
                                    QString("platform service 2"), QString::number(stack.c2sPort(2)),
                                    QString::number(stack.nodePid(1))})
            QVERIFY2(status.contains(what), qPrintable(what + " missing from:\n" + status));
        QVERIFY2(status.contains(QRegularExpression("^database +" + databasePid + " ",
                                                    QRegularExpression::MultilineOption)),
                 qPrintable(status));
    }

    // Every member is a connection to a node, and every connection an open
    // file: each node raises its own limit far above the usual 1 024.
    void nodesTakeThousandsOfConnections()
    {
        rlimit ours{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &ours), 0);
        if (ours.rlim_max < 16384)
            QSKIP("this machine's hard limit of open files is below ten thousand connections");
        for (int node : {1, 2}) {
            QFile limits(QString("/proc/%1/limits").arg(stack.nodePid(node)));
            QVERIFY(limits.open(QIODevice::ReadOnly));
            const QByteArray all = limits.readAll();
            const QByteArray line = all.mid(all.indexOf("Max open files")).split('\n').first();
            const long long soft = line.mid(26).simplified().split(' ').value(0).toLongLong();
            QVERIFY2(soft >= 16384, qPrintable(QString("node %1: %2").arg(node).arg(QString::fromUtf8(line))));
        }
    }

    // Each node listens on loopback only, on its client, HTTPS and
    // distribution ports, and the state folder's epmd on loopback too; the
    // cookie that lets a process join the cluster is readable by its owner
    // only and appears on no command line.
    void nodesKeepToLoopbackAndTheirCookie()
    {
        const QByteArray cookie = readFile(stack.statePath(".erlang.cookie")).trimmed();
        QVERIFY(cookie.size() >= 32);
        QCOMPARE(QFile::permissions(stack.statePath(".erlang.cookie")) & 0x0077, QFileDevice::Permissions());
        for (int node = 1; node <= 2; ++node) {
            const qint64 pid = stack.nodePid(node);
            const QSet<QString> expected{loopbackSocket(stack.c2sPort(node)), loopbackSocket(stack.httpPort(node)),
                                         loopbackSocket(stack.distributionPort(node))};
            QCOMPARE(listeningSockets(pid), expected);
            QVERIFY(!readFile(QString("/proc/%1/cmdline").arg(pid)).contains(cookie));
        }
        const qint64 epmd = readFile(stack.statePath("epmd.pid")).trimmed().toLongLong();
        const QSet<QString> epmdSockets = listeningSockets(epmd);
        QVERIFY(!epmdSockets.isEmpty());
        for (const QString& socket : epmdSockets)
            QVERIFY2(socket.startsWith("0100007F:") || socket.startsWith("00000000000000000000000001000000:"),
                     qPrintable(socket));
    }

    // Run by root, every node and service instance runs as the server
    // account, which can change none of root's files (each node's settings
    // and environment) and cannot read the CA's key.
    void serversRunUnprivileged()
    {
        if (::geteuid() != 0)
            QSKIP("the stack changes account only when started by root");
        for (const char* pidFile : {"im-node1/ejabberd.pid", "im-node2/ejabberd.pid", "platform-api-1.pid",
                                    "platform-api-2.pid"}) {
            const QList<uid_t> uids = processUids(readFile(stack.statePath(pidFile)).trimmed().toLongLong());
            QVERIFY2(!uids.isEmpty() && !uids.contains(0), qPrintable(QString(pidFile) + " runs as root"));
        }
        for (const char* path : {"", "ejabberd.env", "environments.ini", "im-database.yml", "im-node1",
                                 "im-node2/ejabberd.env", "im-node2/ejabberd.yml", "log", "ebin"}) {
            QCOMPARE(ownerOf(stack.statePath(path)), 0LL);
            QVERIFY2(!accountPasses("ejabberd", "-w", stack.statePath(path)), path);
        }
        QVERIFY(!accountPasses("ejabberd", "-r", stack.statePath("ca/ca.key")));
        QVERIFY(!accountPasses("ejabberd", "-r", stack.statePath("im-database.yml")));
    }

    void textCrossesNodes_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("receiver");
        QTest::newRow("node 1 to node 2") << "viewer" << "guest";
        QTest::newRow("node 2 to node 1") << "guest" << "viewer";
    }

    void textCrossesNodes()
    {
        QFETCH(QString, sender);
        QFETCH(QString, receiver);
        const QString text = nextText(sender);
        const auto sent = member(sender)->sendText(kGroup, text);
        QCOMPARE(sent.code, 0);
        const QJsonObject got = member(receiver)->waitForText(text);
        QVERIFY(!got.isEmpty());
        QCOMPARE(seqOf(got), seqOf(sent.object()));
        QCOMPARE(got.value("message_sender").toString(), kUids.value(sender));
    }

    // A picture goes up to the sender's node and is fetched by the other
    // member from the address in the message.
    void picturesCrossNodes_data() { textCrossesNodes_data(); }

    void picturesCrossNodes()
    {
        QFETCH(QString, sender);
        QFETCH(QString, receiver);
        QImage picture(120, 80, QImage::Format_RGB32);
        picture.fill(sender == "viewer" ? qRgb(200, 40, 40) : qRgb(40, 40, 200));
        const QString path = dataDir.filePath(sender + ".png");
        QVERIFY(picture.save(path, "PNG"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const auto sent = member(sender)->send(
            kGroup, {{"message_elem_array", QJsonArray{QJsonObject{{"elem_type", 1}, {"image_elem_orig_path", path},
                                                                    {"image_elem_level", 1}}}}});
        QCOMPARE(sent.code, 0);
        const QJsonObject got = member(receiver)->waitForMessage(
            [&](const QJsonObject& m) { return seqOf(m) == seqOf(sent.object()); });
        QVERIFY(!got.isEmpty());
        const QJsonObject image = got.value("message_elem_array").toArray().at(0).toObject();
        QCOMPARE(image.value("elem_type").toInt(), 1);
        QCOMPARE(fetch(image.value("image_elem_orig_url").toString()), bytes);
    }

    // The group module's rules hold for members of either node, whichever
    // node runs the room: banned words are refused, a claimed role is
    // replaced by the real one, the member list shows the real roles.
    void groupRulesHoldOnEveryNode_data() { textCrossesNodes_data(); }

    void groupRulesHoldOnEveryNode()
    {
        QFETCH(QString, sender);
        QFETCH(QString, receiver);
        const QString banned = nextText(sender) + " with a BadWord";
        QCOMPARE(member(sender)->sendText(kGroup, banned).code, int(imsdk::kErrWordFilter));

        const QString claim = nextText(sender);
        const auto sent = member(sender)->send(
            kGroup, {{"message_elem_array", QJsonArray{QJsonObject{{"elem_type", 0}, {"text_elem_content", claim}}}},
                     {"message_cloud_custom_str", "{\"admin_identity\":3}"}});
        QCOMPARE(sent.code, 0);
        const QJsonObject got = member(receiver)->waitForText(claim);
        QVERIFY(!got.isEmpty());
        QCOMPARE(adminIdentity(got), 1);
        QCOMPARE(received(*member(receiver), banned), 0);

        const QMap<QString, QJsonObject> members = memberList(member(sender));
        QCOMPARE(members.value(kUids.value("anchor")).value("group_member_info_member_role").toInt(), 3);
        QCOMPARE(members.value(kUids.value("moderator")).value("group_member_info_member_role").toInt(), 2);
        QVERIFY(members.contains(kUids.value(sender)));
    }

    void bothNodesShowTheSameHistory()
    {
        const QMultiMap<quint64, QString> onFirst = history(member("viewer"));
        const QMultiMap<quint64, QString> onSecond = history(member("guest"));
        QVERIFY(onFirst.size() >= 4);
        QCOMPARE(onFirst, onSecond);
        QCOMPARE(onFirst.uniqueKeys().size(), onFirst.size());
    }

    // The room counts its occupants on the node that runs it; a member
    // connected through the other node reads the same figures.
    void bothNodesCountTheSameOnline()
    {
        const auto figures = [](ImTestUser* user) {
            const auto info = user->wait([&](ImClient::Completion done) {
                return user->client.getGroupInfo(QJsonDocument(QJsonArray{kGroup}).toJson(), done);
            });
            const QJsonObject detail = info.array().at(0).toObject().value("get_groups_info_result_info").toObject();
            return qMakePair(detail.value("group_detial_info_online_member_num").toInt(),
                             detail.value("group_detial_info_member_num").toInt());
        };
        const auto onFirst = figures(member("viewer"));
        QVERIFY2(onFirst.first >= 2, qPrintable(QString::number(onFirst.first)));
        QCOMPARE(figures(member("guest")), onFirst);
    }

    // Instance 2 mutes through node 2's admin API; the room may run on
    // either node, and the member sends through node 1.
    void muteThroughSecondInstanceHoldsOnFirstNode()
    {
        ImTestUser* viewer = member("viewer");
        ImTestUser* guest = member("guest");
        QCOMPARE(post(2, ApiSetBlack, "moderator", {{"groupId", kGroup}, {"uid", kUids.value("viewer")},
                                                    {"duration", "600"}, {"isGlobe", "0"}}).error,
                 0);
        const QString muted = nextText("viewer");
        QCOMPARE(viewer->sendText(kGroup, muted).code, int(imsdk::kErrMuted));
        // The mute's end, kept by the group module, reads the same on both nodes.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (ImTestUser* reader : {viewer, guest}) {
            const qint64 until = qint64(memberList(reader).value(kUids.value("viewer"))
                                            .value("group_member_info_shutup_time").toDouble());
            QVERIFY2(until > now && until <= now + 600, qPrintable(QString::number(until)));
        }
        QCOMPARE(post(2, ApiSetBlack, "moderator", {{"groupId", kGroup}, {"uid", kUids.value("viewer")},
                                                    {"duration", "0"}, {"isGlobe", "0"}}).error,
                 0);
        const QString freed = nextText("viewer");
        QCOMPARE(viewer->sendText(kGroup, freed).code, 0);
        QVERIFY(!guest->waitForText(freed).isEmpty());
        QCOMPARE(received(*guest, muted), 0);
    }

    void takeBackOnSecondNodeShowsOnFirst()
    {
        const QString text = nextText("guest");
        const auto sent = member("guest")->sendText(kGroup, text);
        QCOMPARE(sent.code, 0);
        QVERIFY(!member("viewer")->waitForText(text).isEmpty());
        QCOMPARE(member("guest")->revoke(kGroup, sent.object()).code, 0);
        QTRY_VERIFY_WITH_TIMEOUT(revoked(*member("viewer"), seqOf(sent.object())), 15000);
    }

    // Slow mode set through instance 2 holds a member that sent through
    // node 1 and comes back through node 2: the mode and the member's last
    // send are the cluster's, not one node's.
    void slowModeHoldsAMemberSwitchingNodes()
    {
        const auto setSlowMode = [this](int seconds) {
            return post(2, ApiSlowMode, "moderator", {{"groupId", kGroup}, {"seconds", QString::number(seconds)}});
        };
        QCOMPARE(setSlowMode(30).error, 0);
        // The later tests send freely, whatever happens here.
        auto slowModeOff = qScopeGuard([&] { setSlowMode(0); });
        members.erase("guest"); // the member of node 2, from the start
        ImTestUser* onFirst = member("guest", 1);
        QVERIFY(onFirst);
        // A message the member sent just before the mode was set (an earlier
        // test's) counts as its last one too: then this one is held already.
        const int firstCode = onFirst->sendText(kGroup, nextText("guest")).code;
        QVERIFY2(firstCode == 0 || firstCode == int(imsdk::kErrSlowMode), qPrintable(QString::number(firstCode)));
        members.erase("guest");
        ImTestUser* onSecond = member("guest", 2);
        QVERIFY(onSecond);
        const auto early = onSecond->sendText(kGroup, nextText("guest"));
        QCOMPARE(early.code, int(imsdk::kErrSlowMode));
        const int wait = early.object().value("message_retry_after").toInt();
        QVERIFY2(wait >= 1 && wait <= 30, qPrintable(QString::number(wait)));
        slowModeOff.dismiss();
        QCOMPARE(setSlowMode(0).error, 0);
        QCOMPARE(onSecond->sendText(kGroup, nextText("guest")).code, 0);
        // The member stays on node 2, where the later tests expect it.
    }

    // Slow mode holds the account, not the connection: a member who has
    // just sent through the library on node 1 and at once logs in through
    // node 2 on a second device (a plain client, which takes over the
    // member's one session) is refused there with a standard error that
    // says the wait. Only the owner and administrators set the mode.
    void slowModeHoldsASecondDeviceOnTheOtherNode()
    {
        ImTestUser* first = member("host2", 1);
        QVERIFY(first);
        // The IM server orders a member's sessions by the second they opened
        // and, within one second, by a count of each node's own: of two
        // sessions opened on two nodes in the same second, either may be
        // the one replaced. The second device logs in a second later.
        const qint64 firstOpened = QDateTime::currentSecsSinceEpoch();
        const auto setSlowMode = [this](const QString& caller, int instance, int seconds) {
            return post(instance, ApiSlowMode, caller, {{"groupId", kGroup}, {"seconds", QString::number(seconds)}});
        };
        const QList<ImTestUser*> readers = readersOnBothNodes();
        auto slowModeOff = qScopeGuard([&] { setSlowMode("anchor", 1, 0); });
        QCOMPARE(setSlowMode("viewer", 2, 60).error, 3003);
        QCOMPARE(setSlowMode("anchor", 1, 30).error, 0);
        const QString accepted = nextText("host2");
        QCOMPARE(first->sendText(kGroup, accepted).code, 0);
        QTRY_VERIFY(QDateTime::currentSecsSinceEpoch() > firstOpened);
        const auto secondDevice = plainDevice("host2", 2, "second");
        QVERIFY(secondDevice);
        QTRY_COMPARE(first->kickedCount, 1);
        const QString early = nextText("host2");
        secondDevice->say("early", early);
        const QXmppMessage refusal = secondDevice->waitForError("early");
        QCOMPARE(refusal.type(), QXmppMessage::Error);
        QCOMPARE(refusal.error().condition(), QXmppStanza::Error::ResourceConstraint);
        QVERIFY2(refusal.error().text().contains(QRegularExpression("one message every 30 s\\): wait \\d+ s$")),
                 qPrintable(refusal.error().text()));

        slowModeOff.dismiss();
        QCOMPARE(setSlowMode("anchor", 1, 0).error, 0);
        const QString later = nextText("host2");
        secondDevice->say("later", later);
        for (ImTestUser* reader : readers) {
            QVERIFY(!reader->waitForText(later).isEmpty());
            QCOMPARE(received(*reader, accepted), 1);
            QCOMPARE(received(*reader, early), 0);
        }
        // Its session went to the second device.
        members.erase("host2");
    }

    // A member cannot clean up another through node 2's instance, nor an
    // administrator the owner through either: refused, nothing taken back.
    void cleanUpAboveRankIsRefused_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<int>("instance");
        QTest::addColumn<QString>("target");
        QTest::newRow("member cleans up a member through node 2") << "viewer" << 2 << "host2";
        QTest::newRow("administrator cleans up the owner through node 2") << "moderator" << 2 << "anchor";
        QTest::newRow("administrator cleans up the owner through node 1") << "moderator" << 1 << "anchor";
    }

    void cleanUpAboveRankIsRefused()
    {
        QFETCH(QString, caller);
        QFETCH(int, instance);
        QFETCH(QString, target);
        // The target says something through node 2 on a plain client.
        const auto device = plainDevice(target, 2, "refused");
        QVERIFY(device);
        const QString text = nextText(target);
        device->say("target", text);
        const quint64 seq = seqOf(member("viewer")->waitForText(text));
        QVERIFY(seq > 0);

        const PlatformCall::Reply reply = cleanUp(instance, caller, target);
        QCOMPARE(reply.error, 3003);
        QVERIFY(!reply.msg.isEmpty());
        QVERIFY(sentinelTakenBack());
        for (ImTestUser* reader : readersOnBothNodes())
            QCOMPARE(timesRevoked(*reader, seq), 0);
        QVERIFY(memberMessages(instance, target).contains(QString::number(seq)));
    }

    // One clean-up finds the messages a member sent through both nodes (the
    // library on node 1, then a plain client on node 2), answers their count
    // and takes each back once, as members on either node see; asked again
    // through the other instance it takes back nothing. The member card
    // lists the messages of both nodes through either instance before, and
    // none after.
    void cleanUpTakesBackMessagesSentThroughBothNodes()
    {
        QStringList sent;
        const auto keep = [&](const QString& text) {
            const quint64 seq = seqOf(member("viewer")->waitForText(text));
            sent << QString::number(seq);
            return seq > 0;
        };
        for (int i = 0; i < 2; ++i) {
            const QString text = nextText("host2");
            QCOMPARE(member("host2", 1)->sendText(kGroup, text).code, 0);
            QVERIFY2(keep(text), qPrintable(text));
        }
        // Logged out first: see above on sessions replaced across nodes.
        members.erase("host2");
        const auto secondDevice = plainDevice("host2", 2, "second");
        QVERIFY(secondDevice);
        for (int i = 0; i < 2; ++i) {
            const QString text = nextText("host2");
            secondDevice->say(QString("second-%1").arg(i), text);
            QVERIFY2(keep(text), qPrintable(text));
        }
        const QStringList standing = memberMessages(1, "host2");
        QCOMPARE(memberMessages(2, "host2"), standing);
        for (const QString& id : sent)
            QVERIFY2(standing.contains(id), qPrintable(id + " missing from " + standing.join(',')));

        const PlatformCall::Reply cleaned = cleanUp(1, "moderator", "host2");
        QCOMPARE(cleaned.error, 0);
        cleanedUp = cleaned.data.toObject().value("count").toInt();
        QCOMPARE(cleanedUp, standing.size());
        const QList<ImTestUser*> readers = readersOnBothNodes() << member("guest");
        for (ImTestUser* reader : readers) {
            for (const QString& id : standing)
                QTRY_COMPARE_WITH_TIMEOUT(timesRevoked(*reader, id.toULongLong()), 1, 15000);
        }

        const PlatformCall::Reply again = cleanUp(2, "moderator", "host2");
        QCOMPARE(again.error, 0);
        QCOMPARE(again.data.toObject().value("count").toInt(), 0);
        QVERIFY(sentinelTakenBack());
        for (ImTestUser* reader : readers) {
            for (const QString& id : standing)
                QCOMPARE(timesRevoked(*reader, id.toULongLong()), 1);
        }
        QCOMPARE(memberMessages(1, "host2"), QStringList());
        QCOMPARE(memberMessages(2, "host2"), QStringList());
    }

    // The moderation log is the cluster's: read through either instance it
    // holds the steps taken through both, newest first, and pages on across
    // them; a member reads it through neither.
    void moderationLogHoldsStepsOfBothInstances()
    {
        QCOMPARE(moderationLog(1, "viewer"), QStringList{"error 3003"});
        QCOMPARE(moderationLog(2, "viewer"), QStringList{"error 3003"});
        const QStringList throughFirst = moderationLog(1, "anchor");
        QCOMPARE(moderationLog(2, "moderator"), throughFirst);
        QStringList steps;
        for (const QString& step : throughFirst)
            steps << step.section(" #", 0, 0);
        // Through instance 2: the clean-up asked again, the slow mode of the
        // member switching nodes, the mute. Through instance 1: the first
        // clean-up and the owner's slow mode.
        QCOMPARE(steps, (QStringList{"cleanup by moderator of host2 count 0",
                                     QString("cleanup by moderator of host2 count %1").arg(cleanedUp),
                                     "slowmode by anchor seconds 0", "slowmode by anchor seconds 30",
                                     "slowmode by moderator seconds 0", "slowmode by moderator seconds 30",
                                     "unmute by moderator of viewer", "mute by moderator of viewer"}));
        // The next page, read through the other instance, starts below the last id read.
        const QString third = throughFirst.value(2).section(" #", 1);
        QCOMPARE(moderationLog(2, "moderator", third), throughFirst.mid(3));
    }
};

QTEST_GUILESS_MAIN(TestCluster)
#include "tst_cluster.moc"
