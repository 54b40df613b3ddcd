// The user's own messages across a rejoin gap: sent while it is read,
// answered or not, they show once and in the archive's order among what it
// brings, whether it is read through or cut short (the rows from before it
// giving way); one older than the part shown is history like anyone's.
#include "chatroom/chat_room.h"
#include "gap_steps.h"
#include "room_fixture.h"

#include <QMap>
#include <QTimer>
#include <QtTest>
#include <imsdk_double.h>

using namespace gap_steps;
using namespace sdk_json;

class TestRejoinGapOwnMessages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(fixture.setUp()); }

    void init()
    {
        room = freshGapRoom(fixture);
        QVERIFY(room);
    }

    void cleanup()
    {
        answerSendsAndPages();
        room->leave();
        room.reset();
    }

    // Sent while a gap is read back, the user's own messages are rows
    // already when it is cut short. Those newer than the part of the gap
    // shown, and those the service has not answered yet, stay in view when
    // the older rows give way: in the archive's order, those not answered
    // last, each once (one the gap's pages bring back too), and a late
    // answer finds its row.
    void ownMessagesStayWhenTheRowsGiveWay_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<quint64>("oldestShown");
        QTest::newRow("the gap is longer than its page limit") << QString("page limit") << quint64(112);
        QTest::newRow("the gap's time runs out") << QString("timer") << quint64(352);
        QTest::newRow("the service refuses a page") << QString("refused") << quint64(382);
        QTest::newRow("the library refuses to ask for a page") << QString("refused when asked") << quint64(382);
    }

    void ownMessagesStayWhenTheRowsGiveWay()
    {
        QFETCH(QString, ending);
        QFETCH(quint64, oldestShown);
        QVERIFY(deliver(message(10, text(10))));
        QVERIFY(deliver(message(11, text(11))));
        room->start();
        imsdk_double::complete(imsdk_double::lastCall("TIMGroupJoin"), 0);
        imsdk_double::Call pageCall = imsdk_double::lastCall("TIMMsgGetMsgList");
        // Missed: 12 .. 411. The library's catch-up starts meanwhile.
        for (quint64 id = 12; id <= 20; ++id)
            QVERIFY(deliver(message(id, text(id))));
        // Sent meanwhile: two the archive has before the gap's first page
        // is read (the page brings them too), one answered and one whose
        // answer is late; one answered after the pages; one not answered.
        QMap<quint64, QJsonObject> ownArchived;
        QVERIFY(sendOwn(*room, "mine, in the first page"));
        ownArchived.insert(405, echoOfLastSendObject(405, 0));
        QVERIFY(imsdk_double::complete(imsdk_double::lastCall(kSendFunction), 0, "", echoOfLastSend(405, 0)));
        QVERIFY(sendOwn(*room, "mine, in the first page, its answer late"));
        ownArchived.insert(404, echoOfLastSendObject(404, 0));
        QVERIFY(sendOwn(*room, "mine, after the pages"));
        QVERIFY(imsdk_double::complete(imsdk_double::lastCall(kSendFunction), 0, "", echoOfLastSend(412, 0)));
        QVERIFY(sendOwn(*room, "mine, not answered yet"));
        const imsdk_double::Call unanswered = imsdk_double::lastCall(kSendFunction);
        const QByteArray lateAnswer = echoOfLastSend(413, 0);

        auto page = [&](quint64 newest) {
            QJsonArray list;
            for (quint64 id = newest; id > newest - 30; --id)
                list.append(ownArchived.value(id, message(id, text(id))));
            return array(list);
        };
        if (ending == "refused when asked")
            imsdk_double::setReturnCode("TIMMsgGetMsgList", 10007);
        quint64 newest = 411;
        const int pages = ending == "page limit" ? 10 : 1;
        for (int read = 0; read < pages; ++read, newest -= 30) {
            imsdk_double::clearCalls();
            QVERIFY(imsdk_double::complete(pageCall, 0, "", page(newest)));
            if (read + 1 < pages)
                pageCall = imsdk_double::lastCall("TIMMsgGetMsgList");
        }
        imsdk_double::setReturnCode("TIMMsgGetMsgList", 0);
        if (ending == "timer") {
            auto* gapTimer = room->findChild<QTimer*>("rejoinGapTimer");
            QVERIFY(gapTimer && gapTimer->isActive());
            QVERIFY(QMetaObject::invokeMethod(gapTimer, "timeout"));
            // The page on its way is the gap's last.
            QVERIFY(imsdk_double::complete(imsdk_double::lastCall("TIMMsgGetMsgList"), 0, "", page(newest)));
        } else if (ending == "refused") {
            QVERIFY(imsdk_double::complete(imsdk_double::lastCall("TIMMsgGetMsgList"), 10007, "not a member"));
        }
        QVERIFY(imsdk_double::complete(unanswered, 0, "", lateAnswer));
        // The rest of the catch-up, then a message said now.
        for (quint64 id = 21; id <= 411; ++id)
            QVERIFY(deliver(ownArchived.value(id, message(id, text(id)))));
        QVERIFY(deliver(message(414, text(414))));

        QStringList expected;
        for (quint64 id = oldestShown; id <= 411; ++id) {
            const QString mine = id == 405 ? "mine, in the first page" : "mine, in the first page, its answer late";
            expected << (ownArchived.contains(id) ? mine : QStringLiteral("m%1").arg(id));
        }
        expected << "mine, after the pages"
                 << "mine, not answered yet"
                 << "m414";
        QCOMPARE(shownTexts(*room), expected);
        QCOMPARE(room->messageList()->messageAt(expected.size() - 2).msgUniqueId, 413ULL);
        // Scrolling up reads what is older than the top row.
        imsdk_double::clearCalls();
        room->requestHistoryMsg();
        QVERIFY(imsdk_double::lastCall("TIMMsgGetMsgList")
                    .args.value(2)
                    .contains(QStringLiteral(R"("message_unique_id":%1)").arg(oldestShown)));
    }

    // A gap read through keeps the rows: the user's own messages sent
    // while it was read come among what it brings in archive order, those
    // not answered yet last, and not above the older messages it missed.
    void ownMessagesSentDuringAGapReadThroughComeInOrder()
    {
        QVERIFY(deliver(message(10, text(10))));
        QVERIFY(deliver(message(11, text(11))));
        room->start();
        imsdk_double::complete(imsdk_double::lastCall("TIMGroupJoin"), 0);
        const imsdk_double::Call newestPage = imsdk_double::lastCall("TIMMsgGetMsgList");
        QVERIFY(sendOwn(*room, "mine, answered"));
        QVERIFY(imsdk_double::complete(imsdk_double::lastCall(kSendFunction), 0, "", echoOfLastSend(81, 0)));
        QVERIFY(sendOwn(*room, "mine, not answered yet"));
        const imsdk_double::Call unanswered = imsdk_double::lastCall(kSendFunction);
        const QByteArray lateAnswer = echoOfLastSend(82, 0);
        QVERIFY(deliver(message(83, text(83))));

        // Missed: 12 .. 80, in a full page and the one reaching the rows.
        QJsonArray page;
        for (quint64 id = 80; id > 50; --id)
            page.append(message(id, text(id)));
        QVERIFY(imsdk_double::complete(newestPage, 0, "", array(page)));
        page = QJsonArray();
        for (quint64 id = 50; id > 8; --id)
            page.append(message(id, text(id)));
        QVERIFY(imsdk_double::complete(imsdk_double::lastCall("TIMMsgGetMsgList"), 0, "", array(page)));
        QVERIFY(imsdk_double::complete(unanswered, 0, "", lateAnswer));
        QVERIFY(deliver(message(84, text(84))));

        QStringList expected;
        for (quint64 id = 10; id <= 80; ++id)
            expected << QStringLiteral("m%1").arg(id);
        expected << "mine, answered"
                 << "m83"
                 << "mine, not answered yet"
                 << "m84";
        QCOMPARE(shownTexts(*room), expected);
    }

    // The user's own message older than the part of a gap cut short is
    // history like anyone's once the rows gave way: when the library's
    // catch-up brings it later, it is not shown below the newer rows.
    void anOwnMessageOlderThanThePartShownIsLeftToHistory_data()
    {
        QTest::addColumn<bool>("sentHere");
        QTest::newRow("sent here, answered while the gap was read") << true;
        QTest::newRow("sent from another device") << false;
    }

    void anOwnMessageOlderThanThePartShownIsLeftToHistory()
    {
        QFETCH(bool, sentHere);
        QVERIFY(deliver(message(10, text(10))));
        QVERIFY(deliver(message(11, text(11))));
        room->start();
        imsdk_double::complete(imsdk_double::lastCall("TIMGroupJoin"), 0);
        const imsdk_double::Call firstPage = imsdk_double::lastCall("TIMMsgGetMsgList");
        QJsonObject own = message(300, QJsonArray{textElem("mine, older than the part shown")},
                                  {{"message_is_from_self", true},
                                   {"message_sender", "u1"},
                                   {"message_cloud_custom_str", R"({"admin_identity":1,"time":1700000000123})"}});
        if (sentHere) {
            QVERIFY(sendOwn(*room, "mine, older than the part shown"));
            own = echoOfLastSendObject(300, 0);
            QVERIFY(imsdk_double::complete(imsdk_double::lastCall(kSendFunction), 0, "", echoOfLastSend(300, 0)));
        }
        // Missed: 12 .. 411; the gap reads 411 .. 382, then a page is refused.
        QJsonArray page;
        for (quint64 id = 411; id > 381; --id)
            page.append(message(id, text(id)));
        QVERIFY(imsdk_double::complete(firstPage, 0, "", array(page)));
        QVERIFY(imsdk_double::complete(imsdk_double::lastCall("TIMMsgGetMsgList"), 10007, "not a member"));
        // The library's catch-up, then a message said now.
        for (quint64 id = 12; id <= 411; ++id)
            QVERIFY(deliver(id == 300 ? own : message(id, text(id))));
        QVERIFY(deliver(message(412, text(412))));

        QStringList expected;
        for (quint64 id = 382; id <= 412; ++id)
            expected << QStringLiteral("m%1").arg(id);
        QCOMPARE(shownTexts(*room), expected);
    }

private:
    RoomFixture fixture;
    std::unique_ptr<ChatRoom> room;
};

QTEST_MAIN(TestRejoinGapOwnMessages)
#include "tst_rejoin_gap_own_messages.moc"
