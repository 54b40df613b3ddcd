// A live stream's room in small: a few hundred members in one group, more
// than a room admitted by default and far above the occupant count at which
// the server stops sending occupant presence (set low here). What must stay
// true at any size: joins reach no one but the joiner, the member list comes
// in pages that add up to everyone exactly once, the online number is right,
// every member gets every message once, and group tips arrive as the window
// reads them (from the platform only; joins and leaves make none).
#include "ejabberd_fixture.h"
#include "im_test_user.h"
#include "room_crowd.h"
#include "test_xmpp_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <QXmppElement.h>

#include <sys/resource.h>

#include <functional>
#include <tuple>

namespace {

const quint64 kAppId = 1400000779;
const char* const kNsMembers = "urn:velmo:members:0";
const int kFans = 300;
const int kPresenceCutoff = 20;
const int kPageLimit = 100;
const int kLeavers = 30;
const QString kOwner = "owner-0";
const QStringList kAdmins{"admin-1", "admin-2"};
const QString kWatcher = "watcher";  // on the IM library, as the window is
const QString kMuted = "fan-muted";  // muted: affiliation none, never joins
const QString kAsker = "asker";      // a member out of the room who reads the list

QString fan(int i)
{
    return QString("fan-%1").arg(i, 3, 10, QLatin1Char('0'));
}

// The soft limit on open files of a process, from its own limits file.
long long openFilesOf(const QString& pid)
{
    QFile limits("/proc/" + pid + "/limits");
    if (!limits.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : limits.readAll().split('\n')) {
        if (line.startsWith("Max open files"))
            return line.mid(26).simplified().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The first page (cursor 0), or the page after the server's cursor.
QXmppElement membersQuery(const QString& room, int cursor, int limit)
{
    QXmppElement query;
    query.setTagName("query");
    query.setAttribute("xmlns", kNsMembers);
    query.setAttribute("room", room);
    if (cursor > 0)
        query.setAttribute("after", QString::number(cursor));
    else
        query.setAttribute("offset", "0");
    query.setAttribute("limit", QString::number(limit));
    return query;
}

// A member's place in the list: role rank, join time, user id.
using Place = std::tuple<int, qint64, QString>;

int rankOf(const QString& affiliation)
{
    return affiliation == "owner" ? 0 : affiliation == "admin" ? 1 : 2;
}

} // namespace

class TestBigRoom : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<EjabberdFixture> server;
    QTemporaryDir dataDir;
    QString group = "stream";
    QString room;
    std::unique_ptr<RoomCrowd> crowd;
    std::unique_ptr<ImTestUser> watcher;
    std::unique_ptr<TestXmppClient> asker;
    QSet<QString> said;  // ids of every groupchat message sent so far
    QString serverPid;
    QStringList affiliationsBeforeRestart;

    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool platformSets(const QString& userId, const QString& affiliation, qint64 muteUntil = 0)
    {
        return server->callApi("velmo_set_affiliation", {{"name", group},
                                                         {"service", server->mucDomain()},
                                                         {"jid", server->userJid(userId)},
                                                         {"affiliation", affiliation},
                                                         {"mute_until", muteUntil}}).ok;
    }

    // A group tip as the platform service sends it, under our own id.
    bool platformTips(const QString& id, const QJsonObject& tip)
    {
        const QString json = QString::fromUtf8(QJsonDocument(tip).toJson(QJsonDocument::Compact));
        const QString stanza = QString("<message type='groupchat' id='%1' to='%2'><body>group tips</body>"
                                       "<tips xmlns='urn:velmo:tips:0'>%3</tips></message>")
                                   .arg(id, room, json.toHtmlEscaped());
        said.insert(id);
        return server->callApi("send_stanza", {{"from", server->adminJid()}, {"to", room}, {"stanza", stanza}}).ok;
    }

    QStringList everyone() const
    {
        QStringList ids{kOwner};
        ids << kAdmins;
        for (int i = 0; i < kFans; ++i)
            ids << fan(i);
        return ids;
    }

    // The whole list, page by page as the server cuts it; fails the test
    // on a page too large or an order that is not strictly increasing.
    QList<QDomElement> readWholeList(int* total, const std::function<void(int pages)>& betweenPages = {})
    {
        QList<QDomElement> all;
        int cursor = 0;
        for (int pages = 0; pages < 20; ++pages) {
            if (pages > 0 && betweenPages)
                betweenPages(pages);
            const QDomElement answer = asker->request(server->domain(), QXmppIq::Get,
                                                      membersQuery(room, cursor, kPageLimit));
            const QDomElement query = answer.firstChildElement("query");
            if (answer.attribute("type") != "result" || query.isNull()) {
                qWarning("member list page after %d not answered", cursor);
                return {};
            }
            *total = query.attribute("total").toInt();
            int onPage = 0;
            for (QDomElement m = query.firstChildElement("member"); !m.isNull(); m = m.nextSiblingElement("member")) {
                all.append(m);
                ++onPage;
            }
            if (onPage > kPageLimit) {
                qWarning("a page of %d members", onPage);
                return {};
            }
            cursor = query.attribute("next").toInt();
            if (cursor == 0)
                return all;
        }
        qWarning("the list did not end");
        return {};
    }

    int onlineNumber()
    {
        const QDomElement answer = asker->request(server->domain(), QXmppIq::Get, membersQuery(room, 0, 0));
        return answer.firstChildElement("query").attribute("online", "-1").toInt();
    }

    // The online number the window's library gives.
    int libraryOnlineNumber()
    {
        const auto info = watcher->wait([&](ImClient::Completion done) {
            return watcher->client.getGroupInfo(QJsonDocument(QJsonArray{group}).toJson(), done);
        });
        return info.array().at(0).toObject().value("get_groups_info_result_info").toObject()
            .value("group_detial_info_online_member_num").toInt(-1);
    }

    // Whether every member in the room was last told this online number.
    bool everyoneInTheRoomTold(int online) const
    {
        return std::all_of(crowd->members().cbegin(), crowd->members().cend(), [&](const auto& m) {
            return !m->joined || m->pushedOnlineNumber == online;
        });
    }

    // Whether every member still in the room got the message.
    bool reachedEveryone(const QString& messageId)
    {
        if (!crowd->allReceived(messageId, 60000))
            return false;
        const bool watcherGotIt = !watcher->waitForMessage([&](const QJsonObject& m) {
                   return m.value("message_msg_id").toString() == messageId
                       || m.value("message_elem_array").toArray().at(0).toObject().value("text_elem_content")
                              == messageId;
               }, 30000).isEmpty();
        if (!watcherGotIt)
            qWarning("%s did not reach the watcher", qPrintable(messageId));
        return watcherGotIt;
    }

    // A message from the owner that every member must have received before
    // anything is concluded about what else arrived.
    bool sentinel(const QString& id)
    {
        said.insert(id);
        crowd->member(kOwner)->say(id, id);
        return reachedEveryone(id);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dataDir.isValid());
        EjabberdFixture::Options options;
        options.presenceCutoff = kPresenceCutoff;
        server = std::make_unique<EjabberdFixture>(options);
        // Started from a shell with the usual soft limit of open files, as
        // a service manager or a login would start it.
        rlimit ours{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &ours), 0);
        rlimit usual = ours;
        usual.rlim_cur = std::min<rlim_t>(1024, ours.rlim_cur);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &usual), 0);
        const bool started = server->start();
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &ours), 0);
        QVERIFY2(started, qPrintable(server->errorString()));
        serverPid = QString::fromUtf8(readAll(server->settings().value("VELMO_EJABBERD_PID_FILE"))).trimmed();
        room = server->roomJid(group);
        QElapsedTimer elapsed;
        elapsed.start();
        // As the platform makes its groups.
        QVERIFY(server->createRoom(group, {{"moderated", "true"}, {"members_by_default", "false"},
                                           {"allow_change_subj", "false"}}));
        QVERIFY(platformSets(kOwner, "owner"));
        for (const QString& admin : kAdmins)
            QVERIFY(platformSets(admin, "admin"));
        for (int i = 0; i < kFans; ++i)
            QVERIFY(platformSets(fan(i), "member"));
        QVERIFY(platformSets(kWatcher, "member"));
        QVERIFY(platformSets(kMuted, "none", -1));
        QVERIFY(platformSets(kAsker, "member"));
        qInfo("members set in %.1f s", elapsed.elapsed() / 1000.0);

        crowd = std::make_unique<RoomCrowd>(*server, room);
        QVERIFY(crowd->connectAll(everyone(), 120000));
        const bool allIn = crowd->joinAll(50, 120000);
        QVERIFY2(allIn, qPrintable("not in the room: " + crowd->refusedJoins().mid(0, 5).join(", ") + " ..."));
        qInfo("%d members in the room after %.1f s", int(crowd->members().size()), elapsed.elapsed() / 1000.0);

        QVERIFY(ImTestUser::useServer(*server, dataDir.filePath("environments.ini"), kAppId));
        watcher = ImTestUser::loggedIn(kAppId, dataDir.filePath(kWatcher), kWatcher, server->mintJwt(kWatcher, 1800));
        QVERIFY(watcher);
        QCOMPARE(watcher->join(group).code, 0);
        asker = std::make_unique<TestXmppClient>(*server);
        QVERIFY(asker->login(kAsker, server->mintJwt(kAsker, 1800), "asker"));
    }

    void cleanupTestCase()
    {
        watcher.reset();
        asker.reset();
        crowd.reset();
        server.reset();
    }

    // Every member is a connection, and every connection an open file: the
    // server raises its own limit far above the usual 1 024.
    void serverTakesThousandsOfConnections()
    {
        rlimit ours{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &ours), 0);
        if (ours.rlim_max < 16384)
            QSKIP("this machine's hard limit of open files is below ten thousand connections");
        const long long limit = openFilesOf(serverPid);
        QVERIFY2(limit >= 16384, qPrintable(QString("the server may open %1 files").arg(limit)));
    }

    QString roomOption(const QString& name, const QString& option) const
    {
        const auto answer = server->callApi("get_room_options", {{"name", name}, {"service", server->mucDomain()}});
        return answer.body.toObject().value(option).toString();
    }

    bool changeRoomOption(const QString& name, const QString& option, const QString& value) const
    {
        return server->callApi("change_room_option", {{"name", name}, {"service", server->mucDomain()},
                                                      {"option", option}, {"value", value}}).ok;
    }

    // "user:affiliation" for every affiliation the room holds, sorted.
    QStringList roomAffiliations(const QString& name) const
    {
        const auto answer = server->callApi("get_room_affiliations", {{"name", name}, {"service", server->mucDomain()}});
        QStringList all;
        for (const QJsonValue& a : answer.body.toArray())
            all << a.toObject().value("username").toString() + ':' + a.toObject().value("affiliation").toString();
        all.sort();
        return all;
    }

    // The room's options as the server stored them, read from its database.
    QString storedRoomOptions(const QString& name) const
    {
        QString options;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "im-server");
            db.setDatabaseName(server->stateDir() + "/db/velmo.sqlite");
            db.setConnectOptions("QSQLITE_OPEN_READONLY");
            if (db.open()) {
                QSqlQuery query(db);
                query.prepare("SELECT opts FROM muc_room WHERE name = ?");
                query.addBindValue(name);
                if (query.exec() && query.next())
                    options = query.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase("im-server");
        return options;
    }

    // A join costs the room the joiner's own presence: no member hears of
    // another member's coming.
    void joinsReachOnlyTheJoiner()
    {
        QVERIFY(sentinel("after-joins"));
        QSet<QString> moderators{kOwner};
        for (const QString& a : kAdmins)
            moderators.insert(a);
        for (const auto& m : crowd->members()) {
            for (auto it = m->othersPresences.cbegin(); it != m->othersPresences.cend(); ++it)
                QVERIFY2(moderators.contains(it.key()),
                         qPrintable(QString("%1 heard %2 come").arg(m->userId, it.key())));
        }
    }

    // Pages of at most 100 that add up to every member exactly once, in the
    // list's order (owner, administrators, members; earlier joins first).
    void memberListInPages()
    {
        int total = -1;
        const QList<QDomElement> all = readWholeList(&total);
        const int expected = 1 + kAdmins.size() + kFans + 3;  // with the watcher, the muted member and the asker
        QCOMPARE(total, expected);
        QCOMPARE(all.size(), expected);
        QSet<QString> seen;
        Place previous{-1, 0, QString()};
        for (const QDomElement& m : all) {
            const QString user = m.attribute("user");
            QVERIFY2(!seen.contains(user), qPrintable(user + " twice"));
            seen.insert(user);
            const Place place{rankOf(m.attribute("affiliation")), m.attribute("since").toLongLong(), user};
            QVERIFY2(previous < place, qPrintable(user + " out of order"));
            previous = place;
        }
        for (const QString& id : everyone() + QStringList{kWatcher, kMuted, kAsker})
            QVERIFY2(seen.contains(id), qPrintable(id + " missing"));
        QCOMPARE(all.first().attribute("user"), kOwner);
        const auto muted = std::find_if(all.cbegin(), all.cend(), [](const QDomElement& m) {
            return m.attribute("user") == kMuted;
        });
        QCOMPARE(muted->attribute("mute_until"), QString("-1"));
        QCOMPARE(muted->attribute("online"), QString("false"));
    }

    // The window's library walks the same pages with its next sequence.
    void libraryWalksThePages()
    {
        QSet<QString> seen;
        int next = 0;
        int pages = 0;
        do {
            const auto page = watcher->wait([&](ImClient::Completion done) {
                return watcher->client.getMembers(
                    QJsonDocument(QJsonObject{{"group_get_members_info_list_param_group_id", group},
                                              {"group_get_members_info_list_param_next_seq", next}})
                        .toJson(),
                    done);
            });
            QCOMPARE(page.code, 0);
            const QJsonArray members = page.object().value("group_get_memeber_info_list_result_info_array").toArray();
            QVERIFY(members.size() <= kPageLimit);
            for (const QJsonValue& v : members) {
                const QString id = v.toObject().value("group_member_info_identifier").toString();
                QVERIFY2(!seen.contains(id), qPrintable(id + " twice"));
                seen.insert(id);
            }
            next = page.object().value("group_get_memeber_info_list_result_next_seq").toInt();
            QVERIFY(++pages <= 10);
        } while (next > 0);
        QCOMPARE(seen.size(), 1 + kAdmins.size() + kFans + 3);
        QVERIFY(pages >= 4);
    }

    // Every member gets every message once, whoever sends.
    void everyMessageOnceToEveryMember()
    {
        const QStringList senders{kAdmins.first(), fan(7), fan(250)};
        QStringList ids;
        for (int i = 0; i < 10; ++i) {
            for (const QString& s : senders) {
                const QString id = QString("m-%1-%2").arg(s).arg(i);
                crowd->member(s)->say(id, id);
                ids << id;
                said.insert(id);
            }
        }
        for (const QString& s : senders) {
            const QString id = "end-" + s;
            crowd->member(s)->say(id, id);
            said.insert(id);
            QVERIFY2(reachedEveryone(id), qPrintable(id));
        }
        for (const auto& m : crowd->members()) {
            for (const QString& id : qAsConst(ids))
                QVERIFY2(m->messages.value(id) == 1,
                         qPrintable(QString("%1 got %2 %3 times").arg(m->userId, id).arg(m->messages.value(id))));
        }
        for (const QString& id : qAsConst(ids)) {
            const auto copies = std::count_if(watcher->messages.cbegin(), watcher->messages.cend(), [&](const QJsonObject& m) {
                return m.value("message_elem_array").toArray().at(0).toObject().value("text_elem_content") == id;
            });
            QVERIFY2(copies == 1, qPrintable(QString("the watcher got %1 %2 times").arg(id).arg(copies)));
        }
    }

    // The online number counts the distinct users in the room, far above
    // the count where occupant presence stops, and follows them out.
    void onlineNumberAboveTheCutoff()
    {
        const int inRoom = 1 + kAdmins.size() + kFans + 1;  // with the watcher
        QVERIFY(inRoom > kPresenceCutoff);
        QCOMPARE(onlineNumber(), inRoom);
        for (int i = 1; i <= kLeavers; ++i)
            crowd->member(fan(i * 7))->leave();
        QTRY_COMPARE_WITH_TIMEOUT(onlineNumber(), inRoom - kLeavers, 20000);
        int total = -1;
        for (const QDomElement& m : readWholeList(&total)) {
            const bool left = std::any_of(crowd->members().cbegin(), crowd->members().cend(), [&](const auto& c) {
                return c->userId == m.attribute("user") && !c->joined;
            });
            const bool expectOnline = !left && m.attribute("user") != kMuted && m.attribute("user") != kAsker;
            QVERIFY2((m.attribute("online") == "true") == expectOnline, qPrintable(m.attribute("user")));
        }
        const auto info = watcher->wait([&](ImClient::Completion done) {
            return watcher->client.getGroupInfo(QJsonDocument(QJsonArray{group}).toJson(), done);
        });
        const QJsonObject detail = info.array().at(0).toObject().value("get_groups_info_result_info").toObject();
        QCOMPARE(detail.value("group_detial_info_online_member_num").toInt(), inRoom - kLeavers);
        QCOMPARE(detail.value("group_detial_info_member_num").toInt(), total);
    }

    // The room tells its members the online number as it changes, a few
    // times at most for a burst of leaves, so that windows need not ask; the
    // window's library answers with the number it was told.
    void onlineNumberPushedToTheRoom()
    {
        const int before = 1 + kAdmins.size() + kFans + 1 - kLeavers;
        QCOMPARE(libraryOnlineNumber(), before);
        QHash<QString, int> noticesBefore;
        for (const auto& m : crowd->members())
            noticesBefore.insert(m->userId, m->figuresNotices);
        const int goers = 10;
        for (int i = 1; i <= goers; ++i)
            crowd->member(fan(i * 7 + 1))->leave();
        QTRY_VERIFY_WITH_TIMEOUT(everyoneInTheRoomTold(before - goers), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(libraryOnlineNumber(), before - goers, 15000);
        for (const auto& m : crowd->members()) {
            const int notices = m->figuresNotices - noticesBefore.value(m->userId);
            QVERIFY2(notices < goers / 2, qPrintable(QString("%1 was told %2 times").arg(m->userId).arg(notices)));
        }
    }

    // Joins and leaves make no tip and no message; a role change makes one
    // tip, from the platform, that every member gets once.
    void tipsAsTheWindowReadsThem()
    {
        QVERIFY(sentinel("after-leaves"));
        for (const auto& m : crowd->members()) {
            if (!m->joined)
                continue;
            QVERIFY2(m->tips.isEmpty(), qPrintable(m->userId + " got a tip for a join or a leave"));
            for (auto it = m->messages.cbegin(); it != m->messages.cend(); ++it)
                QVERIFY2(said.contains(it.key()), qPrintable(m->userId + " got " + it.key()));
        }
        QVERIFY(watcher->tips.isEmpty());

        const QString promoted = fan(5);
        QVERIFY(platformSets(promoted, "admin"));
        QVERIFY(platformTips("tip-admin", QJsonObject{{"group_tips_elem_tip_type", 4},
                                                      {"group_tips_elem_op_user", kOwner},
                                                      {"group_tips_elem_user_array", QJsonArray{promoted}}}));
        QVERIFY(crowd->allReceived("tip-admin", 60000));
        for (const auto& m : crowd->members()) {
            if (m->joined)
                QVERIFY2(m->tips.value("tip-admin") == 1, qPrintable(m->userId));
        }
        QTRY_COMPARE_WITH_TIMEOUT(watcher->tips.size(), 1, 20000);
        QCOMPARE(watcher->tips.first().value("group_tips_elem_tip_type").toInt(), 4);
        // The list has the new administrator among the administrators.
        const QDomElement first = asker->request(server->domain(), QXmppIq::Get, membersQuery(room, 0, 5))
                                      .firstChildElement("query");
        QStringList top;
        for (QDomElement m = first.firstChildElement("member"); !m.isNull(); m = m.nextSiblingElement("member"))
            top << m.attribute("user") + ':' + m.attribute("affiliation");
        QVERIFY2(top.contains(promoted + ":admin"), qPrintable(top.join(' ')));
    }

    // A reader paging while members come and go reads everyone listed
    // throughout exactly once: administrators made between two pages are
    // listed before the reader's place (an offset would read again what it
    // read), members removed between two pages were listed before it (an
    // offset would skip as many), and new members come at the end.
    void pagesHoldStillWhileMembersComeAndGo()
    {
        int total = -1;
        QSet<QString> before;
        for (const QDomElement& m : readWholeList(&total))
            before.insert(m.attribute("user"));
        QVERIFY(before.size() > 2 * kPageLimit);
        QStringList gone, came;
        const auto betweenPages = [&](int pages) {
            if (pages == 1) {
                for (int i = 0; i < 8; ++i) {
                    came << QString("late-admin-%1").arg(i);
                    QVERIFY(platformSets(came.last(), "admin"));
                }
            } else if (pages == 2) {
                for (int i = 0; i < 12; ++i) {
                    gone << fan(i);
                    QVERIFY(platformSets(gone.last(), "none"));
                    came << QString("late-fan-%1").arg(i);
                    QVERIFY(platformSets(came.last(), "member"));
                }
            }
        };
        QStringList read;
        for (const QDomElement& m : readWholeList(&total, betweenPages))
            read << m.attribute("user");
        QVERIFY(!read.isEmpty());
        QSet<QString> once;
        for (const QString& id : qAsConst(read)) {
            QVERIFY2(!once.contains(id), qPrintable(id + " read twice"));
            once.insert(id);
        }
        for (const QString& id : qAsConst(before)) {
            if (!gone.contains(id))
                QVERIFY2(once.contains(id), qPrintable(id + " skipped"));
        }
        for (int i = 0; i < 12; ++i)
            QVERIFY2(once.contains(QString("late-fan-%1").arg(i)), "a member who came at the end was not read");
        QCOMPARE(total, before.size() + came.size() - gone.size());
    }

    // One member added to a group of hundreds is stored by itself: the
    // room's stored options stay as they were and hold none of its members
    // (stored with every affiliation and role in them, filling a group of
    // N members wrote N² entries).
    void memberAddedAmongHundredsStoredAlone()
    {
        const QString before = storedRoomOptions(group);
        QVERIFY(!before.isEmpty());
        QVERIFY(platformSets("one-more", "member"));
        affiliationsBeforeRestart = roomAffiliations(group);
        QVERIFY(affiliationsBeforeRestart.contains("one-more:member"));
        QVERIFY(affiliationsBeforeRestart.size() > kFans);
        QVERIFY2(!before.contains(fan(123)), "the room's stored options hold its members");
        QCOMPARE(storedRoomOptions(group), before);
    }

    // Every room holds the live defaults: one made with the old limit of 200
    // and every occupant's presence broadcast, and one stored that way
    // before and loaded as the server starts.
    void roomsHoldTheLiveDefaults()
    {
        QVERIFY(server->createRoom("small", {{"max_users", "200"},
                                             {"presence_broadcast", "[moderator,participant,visitor]"}}));
        QTRY_COMPARE_WITH_TIMEOUT(roomOption("small", "max_users"), QString("20000"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(roomOption("small", "presence_broadcast"), QString("[moderator]"), 10000);

        // Stored with the old settings (changed behind the start's back).
        QVERIFY(changeRoomOption("small", "max_users", "200"));
        QVERIFY(changeRoomOption("small", "presence_broadcast", "[moderator,participant,visitor]"));
        QCOMPARE(roomOption("small", "max_users"), QString("200"));
        crowd.reset();
        watcher.reset();
        asker.reset();
        QVERIFY(server->killHard());
        QVERIFY2(server->restart(), qPrintable(server->errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(roomOption("small", "max_users"), QString("20000"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(roomOption("small", "presence_broadcast"), QString("[moderator]"), 10000);
    }

    // After the server was killed and started again, the group holds every
    // affiliation it held, the member added last among them, and the member
    // list still gives everyone.
    void affiliationsSurviveARestart()
    {
        QVERIFY(!affiliationsBeforeRestart.isEmpty());
        QCOMPARE(roomAffiliations(group), affiliationsBeforeRestart);
        QVERIFY(platformSets("after-restart", "admin"));
        QVERIFY(platformSets(fan(200), "none"));
        QStringList expected = affiliationsBeforeRestart;
        expected.removeOne(fan(200) + ":member");
        expected << "after-restart:admin";
        expected.sort();
        QCOMPARE(roomAffiliations(group), expected);
    }
};

QTEST_GUILESS_MAIN(TestBigRoom)
#include "tst_bigroom.moc"
