// The chat room as the IM service and the platform API drive it: live and
// history messages, revocations, members, service state and moderation.
#include "chatroom/chat_room.h"
#include "emoticon/emoticon_image_provider.h"
#include "chatroom/message_converter.h"
#include "im/message_router.h"
#include "room_fixture.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>
#include <imsdk_double.h>

using namespace sdk_json;

namespace {

// How a row shows the emoticon picture at `url`.
QString faceTag(const QString& url)
{
    // The expected markup goes through the image provider's source mapping, so it follows however
    // sourceFor rewrites a catalogue URL; the size is always 46 by 46.
    return QStringLiteral("<img src=\"%1\" width=\"46\" height=\"46\">").arg(EmoticonImageProvider::sourceFor(url));
}

QVariantMap part(const ChatRoom& room, int row, int index = 0)
{
    // value() on a missing index gives an empty map, so asking for a part past the content's end
    // fails the comparison instead of crashing.
    return room.messageList()->messageAt(row).content.value(index).toMap();
}

QStringList calls(const char* function)
{
    // Each call's arguments are joined with '|', one string per call, so a test can compare it or
    // search it for a substring.
    QStringList out;
    for (const imsdk_double::Call& call : imsdk_double::callsOf(function))
        out << call.args.join('|');
    return out;
}

QJsonObject locator(quint64 uniqueId)
{
    // Marks message `uniqueId` of g1 as revoked; fireRevoke takes a JSON array of these.
    return {{"message_locator_conv_id", "g1"}, {"message_locator_conv_type", 2},
            {"message_locator_is_revoked", true}, {"message_locator_unique_id", static_cast<qint64>(uniqueId)}};
}

} // namespace

// Stands in for the desktop's handlers: records what would have been opened.
class OpenedUrls : public QObject {
    Q_OBJECT
public slots:
    // The slot name matches the "open" passed to setUrlHandler; the URL is stored in its
    // normalised string form, which is why an upper-case scheme comes back in lower case.
    void open(const QUrl& url) { urls << url.toString(); }

public:
    QStringList urls;
};

class TestChatRoom : public QObject {
    Q_OBJECT

private slots:
    // setUp runs once for the whole class; each test gets its own room in init.
    void initTestCase() { QVERIFY(fixture.setUp()); }

    void init()
    {
        // Calls left by the previous test are cleared first, so historyCall below is this room's
        // own start-up history request, which several tests complete by hand.
        imsdk_double::clearCalls();
        // Any handler from an earlier test is dropped, so the canned success reply set next
        // answers the start-up requests.
        fixture.server().setHandler(nullptr);
        fixture.server().reply(R"({"error":0,"msg":"","data":{}})");
        // freshRoom returns null when the start-up requests do not settle in time; QVERIFY stops
        // the test there.
        room = fixture.freshRoom();
        QVERIFY(room);
        historyCall = imsdk_double::lastCall("TIMMsgGetMsgList");
    }

    void cleanup()
    {
        // A test may leave the double refusing history calls; the code is reset before the room
        // leaves so the next room's start-up history request succeeds.
        imsdk_double::setReturnCode("TIMMsgGetMsgList", 0);
        // Leave comes before destruction so the group is quit;
        // aRoomDeletedWithoutLeaveIsNoLongerReached covers a room destroyed without it.
        room->leave();
        room.reset();
    }

    void textIsEscapedBeforeEmoticonsAndAnchors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("copyContent");
        QTest::addColumn<int>("linkType");

        // The ampersand in b becomes &amp; in both content and copy content: the text is escaped
        // before links are found, so the anchor carries the escaped address.
        const QString a = "https://localhost/a";
        const QString b = "https://www.localhost/b?x=1&y=2";
        const QString bEscaped = "https://www.localhost/b?x=1&amp;y=2";
        // With two links in one message neither is classified, so the link type stays 0 and no
        // preview is asked for.
        QTest::newRow("two platform links: anchors, no preview")
            << "see " + a + " and " + b << "see " + MessageConverter::anchor(a) + " and "
                + MessageConverter::anchor(bEscaped)
            << "see " + a + " and " + bEscaped << 0;
        // Each of these only looks like the platform domain: in the path, as the start of another
        // host, as user info, or as part of a longer host name; none becomes an anchor and the
        // text passes through unchanged.
        for (const QString foreign : {"https://evil.example/x", "https://evil.example/localhost",
                                      "https://localhost.evil.example/x", "https://localhost@evil.example/x",
                                      "http://notlocalhost/x"}) {
            QTest::newRow(qPrintable("outside: " + foreign)) << "go " + foreign << "go " + foreign
                                                              << "go " + foreign << 0;
        }
        const QString markup = R"(<img src="https://evil.example/t.png"><a href='x'>y</a><table>)";
        // Markup is shown as text: content and copy content are both its HTML-escaped form, so no
        // tag reaches the row.
        QTest::newRow("markup") << markup << markup.toHtmlEscaped() << markup.toHtmlEscaped() << 0;
        // Emoticon codes become picture tags in both content and copy content; the "!" after them
        // stays plain text.
        QTest::newRow("emoticons") << "hi [smile][cry]!"
                                   << "hi " + faceTag(fixture.smileUrl()) + faceTag(fixture.cryUrl()) + "!"
                                   << "hi " + faceTag(fixture.smileUrl()) + faceTag(fixture.cryUrl()) + "!" << 0;
        QTest::newRow("link with markup after it")
            << "https://localhost/x<b>" << MessageConverter::anchor("https://localhost/x") + "&lt;b&gt;"
            << "https://localhost/x&lt;b&gt;" << 3;
    }

    void textIsEscapedBeforeEmoticonsAndAnchors()
    {
        QFETCH(QString, text);
        QFETCH(QString, content);
        QFETCH(QString, copyContent);
        QFETCH(int, linkType);
        // One text element with a fresh id makes exactly one row; its first part is the text part,
        // type 0.
        QVERIFY(deliver(message(11, QJsonArray{textElem(text)})));
        QCOMPARE(room->messageList()->rowCount(), 1);
        const QVariantMap first = part(*room, 0);
        QCOMPARE(first.value("type").toInt(), 0);
        QCOMPARE(first.value("content").toString(), content);
        QCOMPARE(first.value("copyContent").toString(), copyContent);
        const ChatMessage& row = room->messageList()->messageAt(0);
        QCOMPARE(row.linkType, linkType);
        // firstLineMsg keeps the raw text, neither escaped nor turned into anchors or pictures.
        QCOMPARE(row.firstLineMsg, text);
    }

    void aSingleLinkIsClassifiedAndPreviewed_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("linkType");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("previewPath");

        // A live room link's key is its room number, and its card is asked for at
        // /live/room/<number>.
        QTest::newRow("live room") << "https://live.localhost:8443/8801" << 2 << "8801" << "/live/room/8801";
        // The topic form takes the number after the underscore: abc_77 gives key 77 and the same
        // card path as a plain room link.
        QTest::newRow("live room topic") << "http://live.localhost:8443/topic/abc_77" << 2 << "77"
                                         << "/live/room/77";
        // A video link's key is the last path segment, and its card request goes to /vod/room
        // without the key in the path.
        QTest::newRow("video") << "https://video.localhost/show/Xy7z" << 1 << "Xy7z" << "/vod/room";
        // A live-host address that is not a room path falls back to type 3, like any other
        // platform page: the whole link is the key and no card is asked for.
        QTest::newRow("live host, not a room path") << "https://live.localhost:8443/about" << 3
                                                    << "https://live.localhost:8443/about" << "";
        QTest::newRow("other page") << "https://localhost:1/news" << 3 << "https://localhost:1/news" << "";
    }

    void aSingleLinkIsClassifiedAndPreviewed()
    {
        QFETCH(QString, link);
        QFETCH(int, linkType);
        QFETCH(QString, key);
        QFETCH(QString, previewPath);
        QVERIFY(deliver(message(12, QJsonArray{textElem("look " + link)})));
        const ChatMessage& row = room->messageList()->messageAt(0);
        QCOMPARE(row.linkType, linkType);
        QCOMPARE(row.link, key);
        if (previewPath.isEmpty())
            return;
        // Only checked when a card is expected; the request carries the message's unique id in its
        // msgid header, which ties the answer to its row.
        QVERIFY(fixture.server().waitForRequests(1));
        const RecordedRequest& request = fixture.server().requests.first();
        QCOMPARE(request.path, previewPath);
        QCOMPARE(request.headers.value("msgid"), QByteArray("12"));
    }

    void aPreviewCardIsAttachedToItsMessage()
    {
        // The canned reply answers every request from here on, so the card request gets room 8801
        // titled "Live!".
        fixture.server().reply(R"({"error":0,"msg":"","data":{"room_id":8801,"room_name":"Live!","nickname":"Host"}})");
        QSignalSpy cards(room.get(), &ChatRoom::fetchRoomInfoData);
        QVERIFY(deliver(message(13, QJsonArray{textElem("https://live.localhost:8443/8801")})));
        QVERIFY(cards.wait());
        const QVariantMap card = cards.first().first().toMap();
        QCOMPARE(card.value("msgId").toString(), QString("13"));
        QCOMPARE(card.value("title").toString(), QString("Live!"));
        // The card becomes the row's second content part, equal to the map the signal carried.
        QCOMPARE(part(*room, 0, 1), card);
    }

    // The reader scrolled up: the card of a message waiting below lands on
    // it there, and the same message delivered again leaves the reader where
    // they are.
    // A flood: live messages of one frame go into the list as one insert,
    // and the duplicate check still sees the ones waiting for that frame.
    void liveMessagesOfOneFrameComeInAsOneInsert()
    {
        MessageModel* list = room->messageList();
        // Batching holds live messages until the next frame instead of inserting each at once.
        list->setBatching(true);
        const int before = list->rowCount();
        QSignalSpy inserted(list, &QAbstractItemModel::rowsInserted);

        // Ids 31 and 32 come twice: five deliveries, three distinct messages.
        for (quint64 id : {31, 32, 31, 33, 32})
            QVERIFY(deliver(message(id, QJsonArray{textElem("burst " + QString::number(id))})));
        // Nothing is inserted while delivering; the insert waits for the frame.
        QCOMPARE(inserted.count(), 0);

        // A single insert covering rows before to before + 2, that is three rows: the duplicates
        // were caught while their first copies were still waiting.
        QTRY_COMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), before);
        QCOMPARE(inserted.at(0).at(2).toInt(), before + 2);
        QCOMPARE(list->rowCount(), before + 3);
        // Switched back off so nothing later in this test depends on frame timing.
        list->setBatching(false);
    }

    void aCardForAMessageHeldWhileScrolledUpComesInWithIt()
    {
        fixture.server().reply(R"({"error":0,"msg":"","data":{"room_id":8801,"room_name":"Live!","nickname":"Host"}})");
        // One row already shown, so the held message becomes row 1 once released.
        QVERIFY(deliver(message(10, QJsonArray{textElem("before")})));
        MessageModel* list = room->messageList();
        // With the reader not at the bottom, new messages are held instead of appended.
        list->setFollowingBottom(false);
        QSignalSpy cards(room.get(), &ChatRoom::fetchRoomInfoData);
        const QJsonObject withLink = message(13, QJsonArray{textElem("https://live.localhost:8443/8801")});
        QVERIFY(deliver(withLink));
        QVERIFY(cards.wait());
        // The same message delivered again neither moves the reader nor adds a second held entry:
        // the count stays 1.
        QVERIFY(deliver(withLink));
        QCOMPARE(list->followingBottom(), false);
        QCOMPARE(list->heldCount(), 1);

        // Following the bottom again releases the held message, and its row already carries the
        // card that arrived while it was held.
        list->setFollowingBottom(true);
        QCOMPARE(list->rowCount(), 2);
        QCOMPARE(part(*room, 1, 1), cards.first().first().toMap());
    }

    void picturesBecomeNumberedParts()
    {
        // Four elements: a picture with both addresses, a picture with no original, a text and a
        // custom element holding a picture address.
        QVERIFY(deliver(message(14, QJsonArray{imageElem("https://img/o.jpg", "https://img/l.jpg"),
                                               imageElem("", "https://img/none.jpg"), textElem("and"),
                                               customElem("https://img/c.png")})));
        const ChatMessage& row = room->messageList()->messageAt(0);
        QCOMPARE(row.imgCount, 2);
        QCOMPARE(row.firstLineMsg, QString("[图片]"));
        // The picture with no original address makes no part, leaving three; imgIndex numbers only
        // pictures, so the custom element at part 2 is picture 1.
        QCOMPARE(row.content.size(), 3);
        QCOMPARE(part(*room, 0, 0), QVariantMap({{"type", 1}, {"content", "https://img/o.jpg"},
                                                 {"preview", "https://img/l.jpg"}, {"imgIndex", 0}}));
        QCOMPARE(part(*room, 0, 2), QVariantMap({{"type", 1}, {"content", "https://img/c.png"},
                                                 {"preview", "https://img/c.png"}, {"imgIndex", 1}}));
    }

    // A member names the pictures every reader loads: anything but an https
    // address reaches the window empty (it shows its default picture).
    void picturesOfOthersAreShownOnlyOverHttps_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("fromSelf");
        QTest::addColumn<bool>("shown");
        QTest::newRow("https") << "https://img/o.jpg" << false << true;
        QTest::newRow("local file") << "file:///etc/passwd" << false << false;
        QTest::newRow("network share") << "file://server/share/a.png" << false << false;
        QTest::newRow("metadata service over http") << "http://169.254.169.254/latest" << false << false;
        QTest::newRow("data") << "data:image/bmp;base64,Qk0=" << false << false;
        // An answered own message follows the same rule: who sent it does not change which
        // addresses are shown.
        QTest::newRow("own answered message, local file") << "file:///etc/passwd" << true << false;
    }

    void picturesOfOthersAreShownOnlyOverHttps()
    {
        QFETCH(QString, address);
        QFETCH(bool, fromSelf);
        QFETCH(bool, shown);
        // The same address is used for the sender's avatar, the picture element and the custom
        // element, so all three are checked together.
        const QJsonObject profile{{"user_profile_identifier", "u7"}, {"user_profile_face_url", address}};
        QVERIFY(deliver(message(16, QJsonArray{imageElem(address, address), customElem(address)},
                                {{"message_sender_profile", profile}, {"message_is_from_self", fromSelf}})));
        const ChatMessage& row = room->messageList()->messageAt(0);
        const QString expected = shown ? address : QString();
        QCOMPARE(row.avatar, expected);
        for (int index : {0, 1}) {
            QCOMPARE(part(*room, 0, index).value("content").toString(), expected);
            QCOMPARE(part(*room, 0, index).value("preview").toString(), expected);
        }
    }

    void theRecordCarriesSenderAndCustomData()
    {
        const QJsonObject custom{{"room_id", "8801"}, {"admin_identity", 2}, {"replyMsgId", "9"}};
        // The custom data arrives as a JSON string; room_id and admin_identity become row fields,
        // and all of it stays readable in customData.
        QVERIFY(deliver(message(15, QJsonArray{textElem("x")},
                                {{"message_cloud_custom_str",
                                  QString::fromUtf8(QJsonDocument(custom).toJson(QJsonDocument::Compact))},
                                 {"message_server_time", 1700000002},
                                 {"message_seq", 4321}})));
        const ChatMessage& row = room->messageList()->messageAt(0);
        QCOMPARE(row.uid, QString("u7"));
        QCOMPARE(row.nickName, QString("Seven"));
        QCOMPARE(row.avatar, QString("https://img/7.png"));
        QCOMPARE(row.roomId, QString("8801"));
        QCOMPARE(row.adminIdentity, 2);
        // timeStamp is the server time given here, not the client time, which stays the current
        // time.
        QCOMPARE(row.timeStamp, 1700000002);
        QCOMPARE(row.msgSeq, quint64(4321));
        // The sequence and the unique id are kept apart: 4321 and 15.
        QCOMPARE(row.msgUniqueId, quint64(15));
        QCOMPARE(row.msgStatus, 2);
        QCOMPARE(row.customData.value("replyMsgId").toString(), QString("9"));
        QVERIFY(!row.time.isEmpty());
    }

    void aMentionOfTheUserNamesTheRow_data()
    {
        QTest::addColumn<QStringList>("atUsers");
        QTest::addColumn<int>("atIndex");
        QTest::addColumn<QString>("atName");
        // The first delivery fills row 0, so the mentioning message lands in row 1; the name given
        // is the sender's nick.
        QTest::newRow("mentions me") << QStringList{"u3", "u1"} << 1 << "Seven";
        // A mention of anyone but u1, or none at all, reports -1 and an empty name.
        QTest::newRow("mentions another") << QStringList{"u3"} << -1 << "";
        QTest::newRow("no mention") << QStringList{} << -1 << "";
    }

    void aMentionOfTheUserNamesTheRow()
    {
        QFETCH(QStringList, atUsers);
        QFETCH(int, atIndex);
        QFETCH(QString, atName);
        QVERIFY(deliver(message(16, QJsonArray{textElem("first")})));
        QSignalSpy received(room.get(), &ChatRoom::newMessageReceived);
        QVERIFY(deliver(message(17, QJsonArray{textElem("second")},
                                {{"message_group_at_user_array", QJsonArray::fromStringList(atUsers)}})));
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first(), QVariantList({atIndex, atName}));
    }

    // The view pages a mention back from the archive by its id once the
    // bounded rows let it go, so the id comes even when no row does.
    void aMentionNamesItsMessageEvenWithoutARow_data()
    {
        QTest::addColumn<bool>("readerAway");
        QTest::addColumn<int>("atIndex");
        QTest::newRow("reader at the bottom") << false << 2;
        QTest::newRow("reader away, held rows past their bound") << true << -1;
    }

    void aMentionNamesItsMessageEvenWithoutARow()
    {
        QFETCH(bool, readerAway);
        QFETCH(int, atIndex);
        MessageModel* rows = room->messageList();
        // Away with a bound of 1, the held rows pass their bound and the mentioning message has no
        // row, so its index is -1; at the bottom with room for 10 it is row 2.
        rows->setWindowRows(readerAway ? 1 : 10);
        rows->setFollowingBottom(!readerAway);
        QVERIFY(deliver(message(16, QJsonArray{textElem("first")})));
        QVERIFY(deliver(message(17, QJsonArray{textElem("second")})));
        QSignalSpy mentioned(room.get(), &ChatRoom::mentionReceived);
        QSignalSpy received(room.get(), &ChatRoom::newMessageReceived);
        QVERIFY(deliver(message(18, QJsonArray{textElem("third")},
                                {{"message_group_at_user_array", QJsonArray{"u1"}}, {"message_seq", 4321}})));
        QCOMPARE(mentioned.count(), 1);
        // The mention signal carries the unique id and the sequence as strings, 18 and 4321, which
        // is what the view needs to page the message back.
        QCOMPARE(mentioned.first(), QVariantList({"18", "4321"}));
        QCOMPARE(received.first(), QVariantList({atIndex, "Seven"}));

        // A later mention of someone else raises no second mention signal.
        QVERIFY(deliver(message(19, QJsonArray{textElem("fourth")}, {{"message_group_at_user_array", QJsonArray{"u3"}}})));
        QCOMPARE(mentioned.count(), 1);
    }

    void groupTipsChangeTheUsersStandingWithoutARow_data()
    {
        QTest::addColumn<QJsonObject>("tip");
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("shutupTime");
        // Tip type 4 lists the users made administrator: u1 among them raises the role to 2; a
        // list without u1 leaves the role at 1.
        QTest::newRow("made administrator") << tipsElem(4, {"u9", "u1"}) << 2 << 0;
        QTest::newRow("another made administrator") << tipsElem(4, {"u9"}) << 1 << 0;
        // Tip type 5 lists the users whose administrator role is removed: u1 goes back from 2 to
        // 1.
        QTest::newRow("administrator removed") << tipsElem(5, {"u1"}) << 1 << 0;
        // Tip type 7 carries a mute time per member; only u1's 600 applies, u9's 60 is ignored.
        QTest::newRow("muted") << tipsElem(7, {}, QJsonArray{memberChange("u9", 60), memberChange("u1", 600)})
                               << 1 << 600;
    }

    void groupTipsChangeTheUsersStandingWithoutARow()
    {
        QFETCH(QJsonObject, tip);
        QFETCH(int, role);
        QFETCH(int, shutupTime);
        // A removal is only visible from role 2, so the role is raised first for that row.
        if (tip.value("group_tips_elem_tip_type").toInt() == 5)
            room->userInfo()->setMemberRole(2);
        QSignalSpy received(room.get(), &ChatRoom::newMessageReceived);
        QVERIFY(deliver(message(18, QJsonArray{tip})));
        QCOMPARE(room->userInfo()->memberRole(), role);
        QCOMPARE(room->userInfo()->shutupTime(), shutupTime);
        // Tips change the user's standing only: no row and no new-message signal.
        QCOMPARE(room->messageList()->rowCount(), 0);
        QCOMPARE(received.count(), 0);
    }

    void theJoinAsksForGroupMemberAndHistory()
    {
        // The join's; the online number asks again every few seconds.
        QCOMPARE(calls("TIMGroupGetGroupInfoList").value(0), QString(R"(["g1"])"));
        // Start-up makes exactly one history request, and it has no anchor, which asks for the
        // newest page.
        const QStringList history = calls("TIMMsgGetMsgList");
        QCOMPARE(history.size(), 1);
        QVERIFY(!history.first().contains("last_msg"));
        QCOMPARE(room->userInfo()->uid(), QString("u1"));
        QCOMPARE(room->userInfo()->nickName(), QString("Me"));
        QSignalSpy named(room.get(), &ChatRoom::groupNameChanged);
        // The group info answer carries the group name; the room emits groupNameChanged once and
        // keeps the name.
        const QJsonObject info{{"get_groups_info_result_code", 0},
                               {"get_groups_info_result_info",
                                QJsonObject{{"group_detial_info_group_id", "g1"},
                                            {"group_detial_info_group_name", "Fans"}}}};
        imsdk_double::complete(imsdk_double::lastCall("TIMGroupGetGroupInfoList"), 0, "", array(info));
        QCOMPARE(named.count(), 1);
        QCOMPARE(named.first().first().toString(), QString("Fans"));
        QCOMPARE(room->groupName(), QString("Fans"));
    }

    void aHistoryPageIsPrependedInOrder()
    {
        QVERIFY(deliver(message(100, QJsonArray{textElem("live")})));
        QSignalSpy pages(room.get(), &ChatRoom::historyMessageReceived);
        // This reply names sequence 77 and mentions u7, so the room looks that message up; the
        // reply without a mention names 78 but causes no lookup.
        const QJsonObject reply{{"message_cloud_custom_str", R"({"replyMsgSeq":77})"},
                                {"message_group_at_user_array", QJsonArray{"u7"}}};
        const QJsonObject replyWithoutMention{{"message_cloud_custom_str", R"({"replyMsgSeq":78})"}};
        // Newest first, as the service sends pages.
        const QJsonArray page{message(3, QJsonArray{textElem("three")}),
                              message(2, QJsonArray{textElem("failed")}, {{"message_status", 3}}),
                              message(5, QJsonArray{tipsElem(4, {"u9"})}),
                              message(1, QJsonArray{textElem("one")}, reply),
                              message(4, QJsonArray{textElem("no lookup")}, replyWithoutMention)};
        // Cleared so that the only history call counted afterwards is the reply lookup.
        imsdk_double::clearCalls();
        imsdk_double::complete(historyCall, 0, "", array(page));
        QCOMPARE(pages.count(), 1);
        // The signal reports 3, the number of rows the page added.
        QCOMPARE(pages.first().first().toInt(), 3);
        QStringList order;
        for (int row = 0; row < room->messageList()->rowCount(); ++row)
            order << room->messageList()->messageAt(row).firstLineMsg;
        // Rows come in the reverse of the page's order, not sorted by id: the page 3, 2, 5, 1, 4
        // gives 4, 1, 3 once the failed send and the tip are dropped, all above the live row.
        QCOMPARE(order, QStringList({"no lookup", "one", "three", "live"}));
        // The oldest of the page is labelled.
        QVERIFY(!room->messageList()->messageAt(0).time.isEmpty());
        const QStringList lookups = calls("TIMMsgGetMsgList");
        QCOMPARE(lookups.size(), 1);
        // The lookup asks by the reply's sequence 77, not by a unique id.
        QVERIFY(lookups.first().contains(R"("msg_getmsglist_param_last_msg_seq":77)"));
    }

    // A page whose messages all show nothing (a failed send, a message
    // taken back, a group tip) is not the end of the history: the next older
    // page is asked for at once, anchored at the page's oldest message, and
    // the view hears only of the page that shows something, or of the end
    // (an empty page).
    void aPageWithNothingToShowAsksForTheNextOlderOne_data()
    {
        QTest::addColumn<QByteArray>("olderPage");
        QTest::addColumn<int>("rows");
        QTest::newRow("an older message follows") << array(message(1, QJsonArray{textElem("one")})) << 1;
        QTest::newRow("the history ends") << QByteArray("[]") << 0;
    }

    void aPageWithNothingToShowAsksForTheNextOlderOne()
    {
        QFETCH(QByteArray, olderPage);
        QFETCH(int, rows);
        QSignalSpy pages(room.get(), &ChatRoom::historyMessageReceived);
        // Each entry shows nothing: a group tip, status 6 and status 3.
        const QJsonArray page{message(7, QJsonArray{tipsElem(4, {"u9"})}),
                              message(6, QJsonArray{textElem("revoked")}, {{"message_status", 6}}),
                              message(2, QJsonArray{textElem("failed")}, {{"message_status", 3}})};
        imsdk_double::clearCalls();
        imsdk_double::complete(historyCall, 0, "", array(page));
        QCOMPARE(pages.count(), 0);
        QCOMPARE(room->messageList()->rowCount(), 0);
        // Exactly one new request, anchored at unique id 2, the last and oldest entry of the page
        // as sent newest first.
        QCOMPARE(imsdk_double::callsOf("TIMMsgGetMsgList").size(), 1);
        const imsdk_double::Call older = imsdk_double::lastCall("TIMMsgGetMsgList");
        const QJsonObject request = QJsonDocument::fromJson(older.args.value(2).toUtf8()).object();
        QCOMPARE(request.value("msg_getmsglist_param_last_msg").toObject().value("message_unique_id").toDouble(), 2.0);

        // Completing the older page emits the signal once, with its row count: 1 for one message,
        // 0 for the empty end.
        imsdk_double::complete(older, 0, "", olderPage);
        QCOMPARE(pages.count(), 1);
        QCOMPARE(pages.first().first().toInt(), rows);
        QCOMPARE(room->messageList()->rowCount(), rows);
    }

    // A request for older history that brings no page is reported, so that
    // the view stops waiting for it: answered with an error (server error,
    // time-out, connection lost) or refused by the library at once (not
    // logged in while the connection is down), the latter after the call
    // returns. No page is reported, and the next request is made as usual.
    void aHistoryRequestThatBringsNoPageIsReported_data()
    {
        QTest::addColumn<bool>("refusedAtOnce");
        QTest::addColumn<int>("code");
        QTest::newRow("answered with a time-out") << false << 6012;
        QTest::newRow("answered with connection lost") << false << 6015;
        QTest::newRow("refused at once while logged out") << true << 6014;
    }

    void aHistoryRequestThatBringsNoPageIsReported()
    {
        QFETCH(bool, refusedAtOnce);
        QFETCH(int, code);
        QVERIFY(deliver(message(21, QJsonArray{textElem("top")})));
        QSignalSpy failed(room.get(), &ChatRoom::historyRequestFailed);
        QSignalSpy pages(room.get(), &ChatRoom::historyMessageReceived);
        imsdk_double::clearCalls();
        // A non-zero return code makes the double refuse the call at once; it is reset right after
        // so later requests go through.
        imsdk_double::setReturnCode("TIMMsgGetMsgList", refusedAtOnce ? code : 0);
        room->requestHistoryMsg();
        imsdk_double::setReturnCode("TIMMsgGetMsgList", 0);
        // Even a refusal is not reported within the call, hence the QTRY wait below.
        QCOMPARE(failed.count(), 0);
        if (!refusedAtOnce)
            QVERIFY(imsdk_double::complete(imsdk_double::lastCall("TIMMsgGetMsgList"), code, "failed"));
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toInt(), code);
        QCOMPARE(pages.count(), 0);
        // The row shown before the failed request is kept.
        QCOMPARE(room->messageList()->rowCount(), 1);

        imsdk_double::clearCalls();
        room->requestHistoryMsg();
        // The failure does not block the next request: one call is made, its one-message page is
        // reported, and no further failure comes.
        QCOMPARE(imsdk_double::callsOf("TIMMsgGetMsgList").size(), 1);
        imsdk_double::complete(imsdk_double::lastCall("TIMMsgGetMsgList"), 0, "",
                               array(message(20, QJsonArray{textElem("older")})));
        QCOMPARE(pages.count(), 1);
        QCOMPARE(pages.first().first().toInt(), 1);
        QCOMPARE(failed.count(), 1);
    }

    void olderHistoryIsAnchoredAtTheTopRow()
    {
        // Nothing shown yet: the newest page, never an empty anchor.
        room->requestHistoryMsg();
        // With nothing shown the request has no anchor at all rather than an empty one.
        QVERIFY(!imsdk_double::lastCall("TIMMsgGetMsgList").args.value(2).contains("last_msg"));

        QVERIFY(deliver(message(21, QJsonArray{textElem("top")})));
        QVERIFY(deliver(message(22, QJsonArray{textElem("bottom")})));
        room->requestHistoryMsg();
        const QJsonObject request =
            QJsonDocument::fromJson(imsdk_double::lastCall("TIMMsgGetMsgList").args.value(2).toUtf8()).object();
        // Pages are 30 messages, anchored at the top row's unique id 21, not the bottom row's 22.
        QCOMPARE(request.value("msg_getmsglist_param_count").toInt(), 30);
        QCOMPARE(request.value("msg_getmsglist_param_last_msg").toObject().value("message_unique_id").toDouble(), 21.0);
    }

    void revokedReplyTargetsAreMarked()
    {
        QVERIFY(deliver(message(31, QJsonArray{textElem("quoted")})));
        QSignalSpy revoked(room.get(), &ChatRoom::revokeMsgReceived);
        // The reply names sequence and id 31 and mentions u7, so the room looks up sequence 31.
        const QJsonObject reply{{"message_cloud_custom_str", R"({"replyMsgSeq":31,"replyMsgId":"31"})"},
                                {"message_group_at_user_array", QJsonArray{"u7"}}};
        imsdk_double::clearCalls();
        imsdk_double::complete(historyCall, 0, "", array(message(30, QJsonArray{textElem("reply")}, reply)));
        const imsdk_double::Call lookup = imsdk_double::lastCall("TIMMsgGetMsgList");
        QVERIFY(lookup.args.value(2).contains(R"("msg_getmsglist_param_last_msg_seq":31)"));
        // The lookup answer shows 31 with status 6, revoked elsewhere; 32 is an unrelated message
        // in the same answer.
        const QJsonArray answer{message(31, QJsonArray{textElem("quoted")}, {{"message_status", 6}}),
                                message(32, QJsonArray{textElem("kept")})};
        imsdk_double::complete(lookup, 0, "", array(answer));
        QCOMPARE(revoked.count(), 1);
        QCOMPARE(revoked.first().first().toString(), QString("31"));
        // setPosTo gives the row of a message id; the quoted row gets revoke type 2, the type of a
        // revocation not asked for here.
        QCOMPARE(room->messageList()->messageAt(room->setPosTo("31")).revokeType, 2);
        // The replying row's replyMsgId is cleared, so it no longer points at the revoked message.
        QCOMPARE(room->messageList()->messageAt(room->setPosTo("30")).customData.value("replyMsgId").toString(),
                 QString());
    }

    void aRevocationAskedForHereIsTheUsersOnce()
    {
        QVERIFY(deliver(message(41, QJsonArray{textElem("oops")})));
        // requestRecall records the id; the first revocation of 41 uses that record up and gives
        // revoke type 1.
        room->requestRecall("41", "u7", "41");
        QCOMPARE(room->recallIds(), QStringList({"41"}));
        QSignalSpy revoked(room.get(), &ChatRoom::revokeMsgReceived);

        QVERIFY(imsdk_double::fireRevoke(array(locator(41))));
        QCOMPARE(room->messageList()->messageAt(0).revokeType, 1);
        QVERIFY(room->recallIds().isEmpty());
        // The record is gone, so a second revocation of the same message gives type 2; both emit
        // revokeMsgReceived.
        QVERIFY(imsdk_double::fireRevoke(array(locator(41))));
        QCOMPARE(room->messageList()->messageAt(0).revokeType, 2);
        QCOMPARE(revoked.count(), 2);
        QCOMPARE(revoked.last().first().toString(), QString("41"));
    }

    void aMemberTakesBackThroughTheImService_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // Code 10031 shows the too-late text, any other code the general failure text.
        QTest::newRow("too late") << 10031 << "超过1分钟的发言无法撤回";
        QTest::newRow("other") << 6012 << "撤回消息失败";
    }

    void aMemberTakesBackThroughTheImService()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QVERIFY(deliver(message(51, QJsonArray{textElem("mine")}, {{"message_seq", 99}})));
        QSignalSpy errors(room.get(), &ChatRoom::showErrorMsg);
        room->revokeMsg("51");
        const imsdk_double::Call call = imsdk_double::lastCall("TIMMsgRevoke");
        const QJsonObject raw = QJsonDocument::fromJson(call.args.value(2).toUtf8()).object();
        // The revoke call carries the message's own unique id and sequence, 51 and 99.
        QCOMPARE(raw.value("message_unique_id").toDouble(), 51.0);
        QCOMPARE(raw.value("message_seq").toInt(), 99);
        QCOMPARE(room->recallIds(), QStringList({"51"}));
        imsdk_double::complete(call, code, "refused");
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), text);
        // A refused revocation leaves the row as it was, and the id stays in recallIds.
        QCOMPARE(room->messageList()->messageAt(0).revokeType, 0);
        QCOMPARE(room->recallIds(), QStringList({"51"}));
    }

    void serviceStateIsShown_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("texts");
        // Status 0 shows nothing; statuses 1 to 3 each show one fixed text.
        QTest::newRow("connected") << 0 << QStringList();
        QTest::newRow("disconnected") << 1 << QStringList{"群聊服务器已断开连接"};
        QTest::newRow("connecting") << 2 << QStringList{"群聊服务器正在连接"};
        QTest::newRow("failed") << 3 << QStringList{"群聊服务器连接失败"};
    }

    void serviceStateIsShown()
    {
        QFETCH(int, status);
        QFETCH(QStringList, texts);
        QSignalSpy errors(room.get(), &ChatRoom::showErrorMsg);
        QVERIFY(imsdk_double::fireNetworkStatus(status, 0, "x"));
        QStringList shown;
        for (const QVariantList& args : errors)
            shown << args.first().toString();
        QCOMPARE(shown, texts);
    }

    void otherImErrorsShowTheServicesText()
    {
        QSignalSpy errors(room.get(), &ChatRoom::showErrorMsg);
        QSignalSpy forced(room.get(), &ChatRoom::forceOut);
        room->requestMemberInfo();
        // An error answer shows the description the service sent, not a fixed text.
        imsdk_double::complete(imsdk_double::lastCall("TIMGroupGetMemberInfoList"), 10010, "group dissolved");
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), QString("group dissolved"));
        // Being kicked offline emits forceOut once.
        QVERIFY(imsdk_double::fireKickedOffline());
        QCOMPARE(forced.count(), 1);
    }

    // Paging itself: tst_member_pages.
    void theMemberListIsPagedAndSorted()
    {
        room->requestMemberInfo();
        // next_seq 5 means more members: fetchMore asks again from 5, and the second page ends
        // with next_seq 0.
        imsdk_double::complete(imsdk_double::lastCall("TIMGroupGetMemberInfoList"), 0, "",
                               memberListResult(QJsonArray{memberInfo("A", 1), memberInfo("B", 2)}, 5));
        room->memberList()->fetchMore(QModelIndex());
        const imsdk_double::Call next = imsdk_double::lastCall("TIMGroupGetMemberInfoList");
        QVERIFY(next.args.value(0).contains(R"("group_get_members_info_list_param_next_seq":5)"));
        imsdk_double::complete(next, 0, "",
                               memberListResult(QJsonArray{memberInfo("C", 3), memberInfo("D", 1),
                                                           memberInfo("E", 2), memberInfo("F", 0)},
                                                0));
        QStringList order;
        for (const MemberItem& item : room->memberList()->members)
            order << item.uid;
        // Sorted by role, 3 first, then 2, then 1, keeping arrival order within a role, so B comes
        // before E and A before D; F with role 0 is left out.
        QCOMPARE(order, QStringList({"C", "B", "E", "A", "D"}));
        // With no nick given, memberInfo fills the upper-cased uid, and the avatar is built from
        // the uid.
        QCOMPARE(room->memberList()->members.first().nickName, QString("C"));
        QCOMPARE(room->memberList()->members.first().avatar, QString("https://img/C.png"));
    }

    void moderationRequestsCarryTheirFields_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("fields"); // key=value
        QTest::newRow("report") << 0 << "/group/report" << QStringList{"msgSeq=12", "reason=2"};
        QTest::newRow("recall") << 1 << "/group/recall" << QStringList{"uid=u7", "msgSeq=12"};
        QTest::newRow("set admin") << 2 << "/group/admin" << QStringList{"uid=u7", "type=1"};
        QTest::newRow("set black") << 3 << "/group/black" << QStringList{"uid=u7", "duration=600", "isGlobe=0"};
        QTest::newRow("take off black list") << 4 << "/group/black" << QStringList{"uid=u7", "duration=0"};
    }

    void moderationRequestsCarryTheirFields()
    {
        QFETCH(int, action);
        QFETCH(QString, path);
        QFETCH(QStringList, fields);
        // Every request is refused with 4001, so the notice must carry that code and the service's
        // text.
        fixture.server().reply(R"({"error":4001,"msg":"no right","data":null})");
        QSignalSpy notice(room.get(), &ChatRoom::noticeRequestFinished);
        // The action numbers are the rows of the data table above.
        switch (action) {
        case 0: room->requestReport("12", 2); break;
        case 1: room->requestRecall("12", "u7", "777"); break;
        case 2: room->requestSetAdmin("u7", 1); break;
        // The duration goes as a string; "0" is what takes a member off the black list.
        case 3: room->requestSetBlack("u7", "600", 0); break;
        default: room->requestSetBlack("u7", "0", 0); break;
        }
        QVERIFY(notice.wait());
        QCOMPARE(notice.first(), QVariantList({3, 4001, QString("no right")}));
        const RecordedRequest& request = fixture.server().requests.first();
        QCOMPARE(request.path, path);
        // Every moderation request carries the fixture's short token and the room's group id
        // besides its own fields.
        QCOMPARE(request.value("token"), QString("short-token"));
        QCOMPARE(request.value("groupId"), QString("g1"));
        for (const QString& field : fields)
            QCOMPARE(request.value(field.section('=', 0, 0)), field.section('=', 1));
    }

    void theBlackListComesBackAsAModel()
    {
        fixture.server().reply(
            R"({"error":0,"msg":"","data":[{"account":"u8","nickname":"Eight","icon":"i.png","expire":0}]})");
        QSignalSpy lists(room.get(), &ChatRoom::blackListResult);
        room->requestBlackList();
        QVERIFY(lists.wait());
        // The signal's argument is a QObject, which must be a MemberModel.
        auto* model = qobject_cast<MemberModel*>(lists.first().first().value<QObject*>());
        QVERIFY(model);
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(fixture.server().requests.first().path, QString("/group/blacklist"));
    }

    // The window keeps reading one model: each list replaces its rows, and a
    // reply without a list leaves the rows shown.
    void theBlackListModelKeepsItsRowsUntilAListComes()
    {
        // Sets the canned reply, asks for the list and returns the model the signal carried, or
        // null when no signal comes in time.
        const auto listed = [this](const char* reply) -> MemberModel* {
            fixture.server().reply(reply);
            QSignalSpy lists(room.get(), &ChatRoom::blackListResult);
            room->requestBlackList();
            if (!lists.wait())
                return nullptr;
            return qobject_cast<MemberModel*>(lists.first().first().value<QObject*>());
        };
        MemberModel* model = listed(R"({"error":0,"data":[{"nickname":"A","account":"100004","icon":"https://i/a",)"
                                    R"("expire":1900000000},{"nickname":"B","account":"100005"}]})");
        QVERIFY(model);
        QCOMPARE(model->rowCount(), 2);
        const QModelIndex first = model->index(0);
        QCOMPARE(first.data(MemberModel::NickNameRole).toString(), QString("A"));
        QCOMPARE(first.data(MemberModel::UidRole).toString(), QString("100004"));
        QCOMPARE(first.data(MemberModel::ExpireRole).toInt(), 1900000000);
        // A record with no expire reads as 0.
        QCOMPARE(model->index(1).data(MemberModel::ExpireRole).toInt(), 0);

        // A data field that is not a list still hands back the same model and leaves its two rows.
        QCOMPARE(listed(R"({"error":0,"data":{"not":"a list"}})"), model);
        QCOMPARE(model->rowCount(), 2);

        // An empty list clears the rows of that same model.
        QCOMPARE(listed(R"({"error":0,"data":[]})"), model);
        QCOMPARE(model->rowCount(), 0);
    }

    void theBlackListsFailureIsForwarded()
    {
        QSignalSpy failed(room.get(), &ChatRoom::requestFinished);
        // A body that is not JSON makes the request fail; requestFinished then carries 2 as its
        // first argument.
        fixture.server().reply("not json");
        room->requestBlackList();
        QVERIFY(failed.wait());
        QCOMPARE(failed.first().first().toInt(), 2);
    }

    void aRefreshAsksForBaseInfoAndGroupAgain()
    {
        // Counted at once: the online number's own asking may come later.
        const int groupInfoBefore = calls("TIMGroupGetGroupInfoList").size();
        // A refresh makes one group info call at once, a second member lookup after the join's,
        // and a base info request to the platform API with the group id and a type header of 1.
        room->refreshChatRoom();
        const int groupInfoAfter = calls("TIMGroupGetGroupInfoList").size();
        const int memberCalls = calls("TIMGroupGetMemberInfoList").size();
        QVERIFY(fixture.server().waitForRequests(1));
        const RecordedRequest& request = fixture.server().requests.first();
        QCOMPARE(request.path, QString("/group/baseinfo"));
        QCOMPARE(request.value("groupId"), QString("g1"));
        QCOMPARE(request.headers.value("type"), QByteArray("1"));
        QCOMPARE(groupInfoAfter, groupInfoBefore + 1);
        QCOMPARE(memberCalls, 2);
    }

    void theMuteTimeQueryFillsTheUsersMuteEnd()
    {
        fixture.server().reply(R"({"error":0,"msg":"","data":1900000000})");
        QSignalSpy changed(room->userInfo(), &UserInfo::shutupTimeChanged);
        room->refreshChatRoom();
        // Cleared before the member answer, so the shuttime query found below is the one that
        // answer set off.
        fixture.server().requests.clear();
        imsdk_double::complete(imsdk_double::lastCall("TIMGroupGetMemberInfoList"), 0, "",
                               memberListResult(QJsonArray{memberInfo("u1", 2, "Me")}, 0));
        // The user's record gives role 2, and the mute end comes from the platform API's answer.
        QTRY_COMPARE(room->userInfo()->shutupTime(), 1900000000);
        QCOMPARE(room->userInfo()->memberRole(), 2);
        const RecordedRequest* query = nullptr;
        for (const RecordedRequest& r : fixture.server().requests) {
            if (r.path == "/group/shuttime")
                query = &r;
        }
        QVERIFY(query);
        // The query asks with u1, the uid of the own member record.
        QCOMPARE(query->value("uid"), QString("u1"));
        room->clearShutTime();
        QCOMPARE(room->userInfo()->shutupTime(), 0);
        // Two change signals: one for the filled mute end, one for clearing it.
        QCOMPARE(changed.count(), 2);
    }

    void aSecondStartReplacesTheFirstJoin()
    {
        imsdk_double::clearCalls();
        room->start();
        const imsdk_double::Call firstJoin = imsdk_double::lastCall("TIMGroupJoin");
        room->start();
        const imsdk_double::Call secondJoin = imsdk_double::lastCall("TIMGroupJoin");
        QCOMPARE(imsdk_double::callsOf("TIMGroupJoin").size(), 2);
        // The first handle is gone: its answer reaches no one.
        imsdk_double::complete(firstJoin, 0);
        QCOMPARE(calls("TIMGroupGetGroupInfoList").size(), 0);
        imsdk_double::complete(secondJoin, 0);
        // Only the second join's answer goes on to ask for group info.
        QCOMPARE(calls("TIMGroupGetGroupInfoList").size(), 1);
        // Still registered once: one message, one row.
        QVERIFY(deliver(message(61, QJsonArray{textElem("after")})));
        QCOMPARE(room->messageList()->rowCount(), 1);
        room->leave();
        // Leaving quits the group once and stops the room, so a message after that makes no row.
        QCOMPARE(imsdk_double::callsOf("TIMGroupQuit").size(), 1);
        QVERIFY(!room->isStarted());
        QVERIFY(deliver(message(62, QJsonArray{textElem("after leave")})));
        QCOMPARE(room->messageList()->rowCount(), 1);
    }

    void onlyWebLinksReachTheDesktop_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("opened"); // empty: nothing opened
        QTest::newRow("platform page") << "https://velmo.localhost/r/8001" << "https://velmo.localhost/r/8001";
        QTest::newRow("other web page") << "http://a.example/x" << "http://a.example/x";
        QTest::newRow("upper-case scheme") << "HTTPS://a.example/" << "https://a.example/";
        QTest::newRow("local file") << "file:///etc/passwd" << "";
        QTest::newRow("script") << "javascript:alert(1)" << "";
        QTest::newRow("program's own scheme") << "velmo://run?x=1" << "";
        QTest::newRow("network share") << "smb://host/share" << "";
        // An https link without a host is refused as well.
        QTest::newRow("web scheme without host") << "https:///etc/passwd" << "";
    }

    void onlyWebLinksReachTheDesktop()
    {
        QFETCH(QString, link);
        QFETCH(QString, opened);
        OpenedUrls desktop;
        // Handlers for every scheme in the table, so a refused link shows as nothing recorded
        // instead of reaching a real desktop handler.
        const QStringList schemes{"http", "https", "file", "javascript", "velmo", "smb"};
        for (const QString& scheme : schemes)
            QDesktopServices::setUrlHandler(scheme, &desktop, "open");
        room->openLink(link);
        // Unset at once, so no later test opens through this local object.
        for (const QString& scheme : schemes)
            QDesktopServices::unsetUrlHandler(scheme);
        QCOMPARE(desktop.urls, opened.isEmpty() ? QStringList() : QStringList{opened});
    }

    void aRoomDeletedWithoutLeaveIsNoLongerReached()
    {
        room.reset();
        // Gone from the router: nothing is left there to take out.
        QCOMPARE(MessageRouter::instance()->unregisterRoom(RoomFixture::kGroup), 0);
        // A message and a status change for g1 now go through the library's listeners with no room
        // to reach.
        QVERIFY(deliver(message(71, QJsonArray{textElem("nobody")})));
        QVERIFY(imsdk_double::fireNetworkStatus(1, 0, "x"));
        // A new joined room so that cleanup has one to leave.
        room = fixture.joinedRoom();
    }

private:
    RoomFixture fixture;
    std::unique_ptr<ChatRoom> room;
    imsdk_double::Call historyCall;
};

QTEST_MAIN(TestChatRoom)
#include "tst_chat_room.moc"
