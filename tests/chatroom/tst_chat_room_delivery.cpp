// The user's own messages as the window shows them: sent here, sent from
// another device, refused by the library or by the service; and the last,
// empty page of a member list. What a second login missed: the rejoin gap
// (tst_chat_room_rejoin_gap).
#include "chatroom/chat_room.h"
#include "rich_editor.h"
#include "room_fixture.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>
#include <imsdk_double.h>

using namespace sdk_json;

namespace {

// Status that a refused send leaves on its row; the refusal tests compare msgStatus against it.
const int kStatusFailed = 3;

} // namespace

// Each test works on a fresh room and editor made in init; cleanup leaves and drops the room, so
// no rows or listeners carry over to the next test.
class TestChatRoomDelivery : public QObject {
    Q_OBJECT

private slots:
    // Runs once for the whole class; if it fails, no test runs.
    void initTestCase() { QVERIFY(fixture.setUp()); }

    void init()
    {
        // Recorded calls are cleared so that lastCall and callsOf see only this test's calls, and
        // the send code is reset because the refusal tests set it nonzero.
        imsdk_double::clearCalls();
        imsdk_double::setReturnCode(kSendFunction, 0);
        // Default body for every HTTP request of the test; the scrolled-up test replaces it with
        // one that carries room data for the card.
        fixture.server().reply(R"({"error":0,"msg":"","data":{}})");
        room = fixture.freshRoom();
        QVERIFY(room);
        // A new editor per test, so that text typed in one test never reaches another test's
        // sendMessage.
        editor.reset(new Editor);
        QVERIFY(editor->doc);
    }

    void cleanup()
    {
        // Reset before leaving, so a test that stopped midway with a refusal code set does not
        // refuse the next test's sends.
        imsdk_double::setReturnCode(kSendFunction, 0);
        room->leave();
        room.reset();
    }

    void aMessageSentFromAnotherDeviceIsShownOnce()
    {
        // Marked as from self, with a sender and custom data, as the user's other device would
        // send it; the room must show it once and emit one newMessageReceived.
        const QJsonObject fromPhone = message(
            901, QJsonArray{textElem("from my phone")},
            {{"message_is_from_self", true}, {"message_sender", "u1"},
             {"message_cloud_custom_str", R"({"admin_identity":1,"time":1700000000123})"}});
        QSignalSpy received(room.get(), &ChatRoom::newMessageReceived);
        QVERIFY(deliver(fromPhone));
        QCOMPARE(room->messageList()->rowCount(), 1);
        QCOMPARE(room->messageList()->messageAt(0).msgUniqueId, quint64(901));
        QVERIFY(room->messageList()->messageAt(0).isSelf);
        QCOMPARE(received.count(), 1);
        // The same message delivered again completes the row it made.
        QVERIFY(deliver(fromPhone));
        QCOMPARE(room->messageList()->rowCount(), 1);
    }

    void aSendTheLibraryRefusesShowsFailedAndIsReplacedOnResend()
    {
        // The library's send call itself returns 6017, and sendMessage passes that code back while
        // the row stays, marked failed.
        imsdk_double::setReturnCode(kSendFunction, 6017);
        editor->text("hello");
        QCOMPARE(room->sendMessage(editor->doc), 6017);
        QCOMPARE(room->messageList()->rowCount(), 1);
        QCOMPARE(room->messageList()->messageAt(0).msgStatus, kStatusFailed);
        QCOMPARE(room->messageList()->messageAt(0).sendCode, 6017);

        // The editor kept the text; sending it again leaves one copy.
        imsdk_double::setReturnCode(kSendFunction, 0);
        // The same document is sent again: the failed row is reused, so the count stays at one and
        // the status is no longer failed.
        QCOMPARE(room->sendMessage(editor->doc), 0);
        QCOMPARE(room->messageList()->rowCount(), 1);
        QVERIFY(room->messageList()->messageAt(0).msgStatus != kStatusFailed);

        // A different text after a refusal is a message of its own.
        imsdk_double::setReturnCode(kSendFunction, 6017);
        QCOMPARE(room->sendMessage(editor->doc), 6017);
        Editor other;
        other.text("something else");
        imsdk_double::setReturnCode(kSendFunction, 0);
        QCOMPARE(room->sendMessage(other.doc), 0);
        // The rows are the first hello, now sent; the hello refused at 81, still failed at index
        // 1; and the other text, which did not replace it.
        QCOMPARE(room->messageList()->rowCount(), 3);
        QCOMPARE(room->messageList()->messageAt(1).msgStatus, kStatusFailed);
    }

    void theCardOfAnOwnLinkIsAskedForUnderItsRealId()
    {
        editor->text("https://live.localhost:8443/8801");
        QCOMPARE(room->sendMessage(editor->doc), 0);
        QVERIFY(fixture.passSentinel(906));
        QVERIFY2(!fixture.requested("/live/room/8801"), "the local copy has no id to hang a card on");

        // The echo gives the row the service's id 907; only then does the card request go out.
        imsdk_double::complete(imsdk_double::lastCall(kSendFunction), 0, "", echoOfLastSend(907, 0));
        QTRY_VERIFY(fixture.requested("/live/room/8801"));
        // Every card request for the link carries the service's id in its msgid header.
        for (const RecordedRequest& r : fixture.server().requests) {
            if (r.path == "/live/room/8801")
                QCOMPARE(r.headers.value("msgid"), QByteArray("907"));
        }
    }

    // Sent while the reader is scrolled up: the copy waits below, the
    // service's answer completes it there (no second copy), and its card
    // comes in with it.
    void aMessageSentWhileScrolledUpIsConfirmedWhereItWaits()
    {
        fixture.server().reply(R"({"error":0,"msg":"","data":{"room_id":8801,"room_name":"Live!","nickname":"Host"}})");
        MessageModel* list = room->messageList();
        // With the view not following the bottom, the sent copy is held back (heldCount 1) instead
        // of being added as a row.
        list->setFollowingBottom(false);
        editor->text("https://live.localhost:8443/8801");
        QCOMPARE(room->sendMessage(editor->doc), 0);
        QCOMPARE(list->heldCount(), 1);

        QSignalSpy cards(room.get(), &ChatRoom::fetchRoomInfoData);
        imsdk_double::complete(imsdk_double::lastCall(kSendFunction), 0, "", echoOfLastSend(907, 0));
        QVERIFY(cards.wait());
        QCOMPARE(cards.first().first().toMap().value("msgId").toString(), QString("907"));
        // The service's answer neither scrolls the view nor adds a second held copy.
        QCOMPARE(list->followingBottom(), false);
        QCOMPARE(list->heldCount(), 1);

        // Following the bottom again releases the held copy as the only row: its text and, last,
        // the card map that was emitted.
        list->setFollowingBottom(true);
        QCOMPARE(list->rowCount(), 1);
        const ChatMessage& row = list->messageAt(0);
        QCOMPARE(row.msgUniqueId, quint64(907));
        QCOMPARE(row.content.size(), 2);
        QCOMPARE(row.content.last().toMap(), cards.first().first().toMap());
    }

    // A send the group's pace refused tells the user the wait and hands the
    // window the wait (and the slow mode that held it) for its send button.
    void paceRefusalsTellTheWait_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("slowMode");
        QTest::addColumn<QString>("notice");
        QTest::newRow("slow mode") << 10024 << 30 << "慢速模式中，请7秒后再发言";
        QTest::newRow("flood shield") << 10025 << 0 << "发言过于频繁，请7秒后再试";
        QTest::newRow("same text again") << 10026 << 0 << "请勿重复发送相同的内容";
    }

    void paceRefusalsTellTheWait()
    {
        QFETCH(int, code);
        QFETCH(int, slowMode);
        QFETCH(QString, notice);
        editor->text("too soon");
        // The send call returns 0; the pace refusal only arrives with the completion below.
        QCOMPARE(room->sendMessage(editor->doc), 0);
        QSignalSpy shown(room.get(), &ChatRoom::showErrorMsg);
        QSignalSpy held(room.get(), &ChatRoom::sendHeld);
        // Echo with id 0, the refusal code and a 7 second wait; the slow mode field is added only
        // when nonzero, so the held signal carries 0 otherwise.
        QJsonObject echo = QJsonDocument::fromJson(echoOfLastSend(0, code)).object();
        echo.insert("message_retry_after", 7);
        if (slowMode > 0)
            echo.insert("message_slow_mode_seconds", slowMode);
        imsdk_double::complete(imsdk_double::lastCall(kSendFunction), code, "",
                               QJsonDocument(echo).toJson(QJsonDocument::Compact));
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.first().first().toString(), notice);
        QCOMPARE(held.count(), 1);
        QCOMPARE(held.first().at(0).toInt(), 7);
        QCOMPARE(held.first().at(1).toInt(), slowMode);
    }

    void theOnlyRowRejectedAsSensitiveGoes()
    {
        editor->text("bad words");
        QCOMPARE(room->sendMessage(editor->doc), 0);
        QCOMPARE(room->messageList()->rowCount(), 1);
        // Completion with code 10103 removes the room's only row, leaving the list empty.
        imsdk_double::complete(imsdk_double::lastCall(kSendFunction), 10103, "", echoOfLastSend(908, 10103));
        QCOMPARE(room->messageList()->rowCount(), 0);
    }

    void anEmptyLastMemberPageEndsTheList()
    {
        room->requestMemberInfo();
        imsdk_double::complete(imsdk_double::lastCall("TIMGroupGetMemberInfoList"), 0, "",
                               memberListResult(QJsonArray{memberInfo("A", 1), memberInfo("B", 3)}, 5));
        // Asks for the next page; its empty answer with 0 ends the list, leaving the two rows of
        // the first page.
        room->memberList()->fetchMore(QModelIndex());
        imsdk_double::complete(imsdk_double::lastCall("TIMGroupGetMemberInfoList"), 0, "",
                               memberListResult(QJsonArray{}, 0));
        QVERIFY(!room->memberList()->canFetchMore(QModelIndex()));
        QCOMPARE(room->memberList()->rowCount(), 2);
        QCOMPARE(room->memberList()->members.first().uid, QString("B"));
    }

private:
    RoomFixture fixture;
    // Reset in cleanup after leave, so each test's room is destroyed before the next one is made.
    std::unique_ptr<ChatRoom> room;
    QScopedPointer<Editor> editor;
};

// Runs each private slot in turn, with init before and cleanup after it.
QTEST_MAIN(TestChatRoomDelivery)
#include "tst_chat_room_delivery.moc"
