// A link posted many times in a burst: one card request, and every message
// still shows the card under its own id.
#include "chatroom/chat_room.h"
#include "room_fixture.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace sdk_json;

namespace {

const char* kLiveCard = R"({"error":0,"msg":"","data":{"room_id":8801,"room_name":"Live!","nickname":"Host"}})";

int requestsTo(FakeHttpServer& server, const QString& path)
{
    int n = 0;
    for (const RecordedRequest& r : server.requests)
        n += r.path == path ? 1 : 0;
    return n;
}

QStringList cardIds(const QSignalSpy& cards)
{
    QStringList ids;
    for (const QList<QVariant>& args : cards)
        ids << args.first().toMap().value("msgId").toString();
    return ids;
}

} // namespace

class TestLinkCards : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(fixture.setUp()); }

    void init()
    {
        fixture.server().reply(kLiveCard);
        room = fixture.freshRoom();
        QVERIFY(room);
    }

    void cleanup()
    {
        room->leave();
        room.reset();
    }

    void messagesWaitingForTheSameLinkShareOneRequest()
    {
        fixture.server().setHandler([](const RecordedRequest&) {
            CannedReply slow;
            slow.body = kLiveCard;
            slow.delayMs = 300;
            return slow;
        });
        QSignalSpy cards(room.get(), &ChatRoom::fetchRoomInfoData);
        for (quint64 id : {21, 22, 23})
            QVERIFY(deliver(message(id, QJsonArray{textElem("come https://live.localhost:8443/8801")})));
        QVERIFY(deliver(message(24, QJsonArray{textElem("other https://live.localhost:8443/8802")})));
        QTRY_COMPARE(cards.count(), 4);
        QCOMPARE(requestsTo(fixture.server(), "/live/room/8801"), 1);
        QCOMPARE(requestsTo(fixture.server(), "/live/room/8802"), 1);
        QStringList ids = cardIds(cards);
        ids.sort();
        QCOMPARE(ids, QStringList({"21", "22", "23", "24"}));
        for (int row = 0; row < 4; ++row) {
            const ChatMessage& message = room->messageList()->messageAt(row);
            QCOMPARE(message.content.size(), 2);
            const QVariantMap card = message.content.at(1).toMap();
            QCOMPARE(card.value("msgId").toString(), message.uniqueIdText());
            QCOMPARE(card.value("title").toString(), QString("Live!"));
        }
    }

    // Once known, the card comes without asking again, still after its row.
    void aKnownCardIsReusedForLaterMessages()
    {
        QSignalSpy cards(room.get(), &ChatRoom::fetchRoomInfoData);
        QVERIFY(deliver(message(31, QJsonArray{textElem("https://live.localhost:8443/8801")})));
        QTRY_COMPARE(cards.count(), 1);
        QVERIFY(deliver(message(32, QJsonArray{textElem("again https://live.localhost:8443/8801")})));
        QCOMPARE(cards.count(), 1);
        QTRY_COMPARE(cards.count(), 2);
        QCOMPARE(cardIds(cards), QStringList({"31", "32"}));
        QCOMPARE(room->messageList()->messageAt(1).content.value(1).toMap().value("roomId").toInt(), 8801);
        QVERIFY(fixture.passSentinel(33));
        QCOMPARE(requestsTo(fixture.server(), "/live/room/8801"), 1);
    }

    // A refused card is not kept: the next message with the link asks again.
    void aFailedCardIsAskedForAgain()
    {
        fixture.server().reply(R"({"error":404,"msg":"no room","data":{}})");
        QVERIFY(deliver(message(41, QJsonArray{textElem("https://live.localhost:8443/8803")})));
        QVERIFY(fixture.server().waitForRequests(1));
        QVERIFY(fixture.waitUntilIdle()); // the refusal has been handled
        fixture.server().reply(kLiveCard);
        QSignalSpy cards(room.get(), &ChatRoom::fetchRoomInfoData);
        QVERIFY(deliver(message(42, QJsonArray{textElem("https://live.localhost:8443/8803")})));
        QVERIFY(cards.wait());
        QCOMPARE(cardIds(cards), QStringList({"42"}));
        QCOMPARE(requestsTo(fixture.server(), "/live/room/8803"), 2);
    }

    // The service goes away twice while the card is asked for (it restarts):
    // the card is asked for again and shown once, on its own row, and a
    // message waiting for the same link gets it too.
    void aCardLostToAServiceGoingAwayIsAskedForAgain()
    {
        auto hangUps = std::make_shared<int>(2);
        fixture.server().setHandler([hangUps](const RecordedRequest& r) {
            CannedReply reply;
            reply.body = kLiveCard;
            reply.hangUp = r.path == "/live/room/8804" && (*hangUps)-- > 0;
            return reply;
        });
        QSignalSpy cards(room.get(), &ChatRoom::fetchRoomInfoData);
        QVERIFY(deliver(message(51, QJsonArray{textElem("https://live.localhost:8443/8804")})));
        QVERIFY(deliver(message(52, QJsonArray{textElem("same https://live.localhost:8443/8804")})));
        QTRY_COMPARE_WITH_TIMEOUT(cards.count(), 2, 15000);
        QCOMPARE(cardIds(cards), QStringList({"51", "52"}));
        QCOMPARE(*hangUps, -1); // one request brought the card
        QVERIFY(fixture.passSentinel(53));
        QTRY_COMPARE(cards.count(), 3); // the sentinel's own card, and no third of the link's
        QCOMPARE(cardIds(cards), QStringList({"51", "52", "53"}));
        for (int row = 0; row < 2; ++row)
            QCOMPARE(room->messageList()->messageAt(row).content.value(1).toMap().value("title").toString(),
                     QString("Live!"));
    }

private:
    RoomFixture fixture;
    std::unique_ptr<ChatRoom> room;
};

QTEST_MAIN(TestLinkCards)
#include "tst_link_cards.moc"
