// A room joining again with rows shown (a second login): what it missed is
// read back from the archive page by page, the rejoin gap, and shown below
// the rows in order with the live messages held meanwhile; a gap cut short
// shows its newest part and leaves the rest to history.
#include "chatroom/chat_room.h"
#include "im/im_result_code.h"
#include "rich_editor.h"
#include "gap_steps.h"
#include "room_fixture.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <imsdk_double.h>

using namespace gap_steps;
using namespace sdk_json;

class TestChatRoomRejoinGap : public QObject {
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

    void aSecondLoginKeepsTheRowsAndFillsOnlyTheGap()
    {
        QVERIFY(deliver(message(10, QJsonArray{textElem("m10")})));
        QVERIFY(deliver(message(11, QJsonArray{textElem("m11")})));
        imsdk_double::clearCalls();
        room->start();
        imsdk_double::complete(imsdk_double::lastCall("TIMGroupJoin"), 0);
        const imsdk_double::Call newest = imsdk_double::lastCall("TIMMsgGetMsgList");
        // Said while the page is on its way: shown after what was missed.
        QVERIFY(deliver(message(80, QJsonArray{textElem("m80")})));
        QCOMPARE(room->messageList()->rowCount(), 2);

        // A full page of missed messages asks for the one before it.
        QJsonArray page;
        for (quint64 id = 79; id > 49; --id)
            page.append(message(id, QJsonArray{textElem(QStringLiteral("m%1").arg(id))}));
        imsdk_double::complete(newest, 0, "", array(page));
        const imsdk_double::Call older = imsdk_double::lastCall("TIMMsgGetMsgList");
        QVERIFY(older.args.value(2).contains(R"("message_unique_id":50)"));
        QCOMPARE(room->messageList()->rowCount(), 2);

        page = QJsonArray();
        for (quint64 id = 49; id > 8; --id) {
            if (id < 12 || id % 2 == 0)
                page.append(message(id, QJsonArray{textElem(QStringLiteral("m%1").arg(id))}));
        }
        imsdk_double::complete(older, 0, "", array(page));

        const QStringList shown = shownTexts(*room);
        QStringList expected{"m10", "m11"};
        for (int id = 12; id <= 49; id += 2)
            expected << QStringLiteral("m%1").arg(id);
        for (int id = 50; id <= 80; ++id)
            expected << QStringLiteral("m%1").arg(id);
        QCOMPARE(shown, expected);

        // Afterwards live messages show at once again.
        QVERIFY(deliver(message(81, QJsonArray{textElem("m81")})));
        QCOMPARE(room->messageList()->messageAt(room->messageList()->rowCount() - 1).firstLineMsg,
                 QString("m81"));
    }

    // An absence longer than the gap's page limit: the room shows the
    // newest part of it, and the library's own catch-up, which delivers
    // the missed messages from the oldest on (held while the gap is read,
    // or later), never lands below newer rows. The rows from before the
    // absence give way, so that scrolling up pages back through the rest.
    void aGapLongerThanItsPageLimitShowsItsNewestPartInOrder()
    {
        QVERIFY(deliver(message(10, QJsonArray{textElem("m10")})));
        QVERIFY(deliver(message(11, QJsonArray{textElem("m11")})));
        room->start();
        imsdk_double::complete(imsdk_double::lastCall("TIMGroupJoin"), 0);
        auto text = [](quint64 id) { return QJsonArray{textElem(QStringLiteral("m%1").arg(id))}; };
        // The library's catch-up starts while the gap's first page is out.
        for (quint64 id = 12; id <= 20; ++id)
            QVERIFY(deliver(message(id, text(id))));
        // Missed: 12 .. 411, read back newest first in full pages.
        quint64 newest = 411;
        int pagesRead = 0;
        while (room->messageList()->rowCount() == 2 && pagesRead < 20) {
            const imsdk_double::Call call = imsdk_double::lastCall("TIMMsgGetMsgList");
            QJsonArray page;
            for (quint64 id = newest; id > newest - 30; --id)
                page.append(message(id, text(id)));
            newest -= 30;
            imsdk_double::clearCalls();
            QVERIFY(imsdk_double::complete(call, 0, "", array(page)));
            ++pagesRead;
        }
        QVERIFY(pagesRead < 20);
        // The rest of the catch-up, then a message said now.
        for (quint64 id = 21; id <= 412; ++id)
            QVERIFY(deliver(message(id, text(id))));

        const QStringList shown = shownTexts(*room);
        QStringList expected;
        for (quint64 id = newest + 1; id <= 412; ++id)
            expected << QStringLiteral("m%1").arg(id);
        QCOMPARE(shown, expected);
        // Scrolling up reads what is older than the top row.
        imsdk_double::clearCalls();
        room->requestHistoryMsg();
        QVERIFY(imsdk_double::lastCall("TIMMsgGetMsgList")
                    .args.value(2)
                    .contains(QStringLiteral(R"("message_unique_id":%1)").arg(newest + 1)));
    }

    // A gap that ends before its pages reach the rows shown (its time runs
    // out, or a page is refused) is cut short as at its page limit: the
    // member sees its newest part and then every message once, in order,
    // however late the library's catch-up brings the older ones.
    void aGapEndingEarlyShowsItsNewestPartInOrder_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("the gap's time runs out") << QString("timer");
        QTest::newRow("the service refuses a page") << QString("refused");
        QTest::newRow("the library refuses to ask for a page") << QString("refused when asked");
    }

    void aGapEndingEarlyShowsItsNewestPartInOrder()
    {
        QFETCH(QString, ending);
        QVERIFY(deliver(message(10, QJsonArray{textElem("m10")})));
        QVERIFY(deliver(message(11, QJsonArray{textElem("m11")})));
        room->start();
        imsdk_double::complete(imsdk_double::lastCall("TIMGroupJoin"), 0);
        auto text = [](quint64 id) { return QJsonArray{textElem(QStringLiteral("m%1").arg(id))}; };
        auto page = [&](quint64 newest) {
            QJsonArray list;
            for (quint64 id = newest; id > newest - 30; --id)
                list.append(message(id, text(id)));
            return array(list);
        };
        // Missed: 12 .. 411. The library's catch-up starts meanwhile.
        for (quint64 id = 12; id <= 20; ++id)
            QVERIFY(deliver(message(id, text(id))));
        if (ending == "refused when asked")
            imsdk_double::setReturnCode("TIMMsgGetMsgList", 10007);
        QVERIFY(imsdk_double::complete(imsdk_double::lastCall("TIMMsgGetMsgList"), 0, "", page(411)));
        imsdk_double::setReturnCode("TIMMsgGetMsgList", 0);
        quint64 oldestRead = 382;
        if (ending == "timer") {
            auto* gapTimer = room->findChild<QTimer*>("rejoinGapTimer");
            QVERIFY(gapTimer && gapTimer->isActive());
            QVERIFY(QMetaObject::invokeMethod(gapTimer, "timeout"));
            // The page on its way is the gap's last.
            QVERIFY(imsdk_double::complete(imsdk_double::lastCall("TIMMsgGetMsgList"), 0, "", page(381)));
            oldestRead = 352;
        } else if (ending == "refused") {
            QVERIFY(imsdk_double::complete(imsdk_double::lastCall("TIMMsgGetMsgList"), 10007, "not a member"));
        }
        // The rest of the catch-up, then a message said now.
        for (quint64 id = 21; id <= 412; ++id)
            QVERIFY(deliver(message(id, text(id))));

        const QStringList shown = shownTexts(*room);
        QStringList expected;
        for (quint64 id = oldestRead; id <= 412; ++id)
            expected << QStringLiteral("m%1").arg(id);
        QCOMPARE(shown, expected);
        // Scrolling up reads what is older than the top row.
        imsdk_double::clearCalls();
        room->requestHistoryMsg();
        QVERIFY(imsdk_double::lastCall("TIMMsgGetMsgList")
                    .args.value(2)
                    .contains(QStringLiteral(R"("message_unique_id":%1)").arg(oldestRead)));
    }

    // While the gap after a second login is read back, the view's request
    // for older history waits; it is made once the gap is closed, anchored
    // at the top row. A gap whose page comes back empty closes at once.
    void historyAskedDuringTheGapIsAskedAfterIt()
    {
        QVERIFY(deliver(message(10, QJsonArray{textElem("m10")})));
        room->start();
        imsdk_double::complete(imsdk_double::lastCall("TIMGroupJoin"), 0);
        const imsdk_double::Call newest = imsdk_double::lastCall("TIMMsgGetMsgList");
        imsdk_double::clearCalls();
        room->requestHistoryMsg();
        QVERIFY(imsdk_double::callsOf("TIMMsgGetMsgList").isEmpty());

        QSignalSpy pages(room.get(), &ChatRoom::historyMessageReceived);
        imsdk_double::complete(newest, 0, "", "[]");
        QCOMPARE(imsdk_double::callsOf("TIMMsgGetMsgList").size(), 1);
        const imsdk_double::Call older = imsdk_double::lastCall("TIMMsgGetMsgList");
        QVERIFY(older.args.value(2).contains(R"("message_unique_id":10)"));
        // Nothing older either: the view hears the end of the history.
        imsdk_double::complete(older, 0, "", "[]");
        QCOMPARE(pages.count(), 1);
        QCOMPARE(pages.first().first().toInt(), 0);
    }

    // A gap page refused by the service closes the gap at once: the live
    // messages held meanwhile show without waiting for the gap's timer, and
    // a request the view made meanwhile is made.
    void aRefusedGapPageClosesTheGapAtOnce()
    {
        QVERIFY(deliver(message(10, QJsonArray{textElem("m10")})));
        room->start();
        imsdk_double::complete(imsdk_double::lastCall("TIMGroupJoin"), 0);
        const imsdk_double::Call newest = imsdk_double::lastCall("TIMMsgGetMsgList");
        QVERIFY(deliver(message(12, QJsonArray{textElem("m12")})));
        room->requestHistoryMsg();
        QCOMPARE(room->messageList()->rowCount(), 1);

        QSignalSpy failed(room.get(), &ChatRoom::historyRequestFailed);
        imsdk_double::clearCalls();
        QVERIFY(imsdk_double::complete(newest, 10007, "not a member"));
        QCOMPARE(room->messageList()->rowCount(), 2);
        QCOMPARE(room->messageList()->messageAt(1).msgUniqueId, 12ULL);
        QCOMPARE(imsdk_double::callsOf("TIMMsgGetMsgList").size(), 1);
        QVERIFY(imsdk_double::lastCall("TIMMsgGetMsgList").args.value(2).contains(R"("message_unique_id":10)"));
        QCOMPARE(failed.count(), 0);
    }

    // A gap page lost with the connection (cut again just after the login)
    // is asked for again once the connection is back, from where the gap
    // stood: closing the gap then would show what was held (or the newest
    // of the gap) above what the gap still lacks, which would come later,
    // below them. The gap's time does not run while it waits.
    void aGapPageLostWithTheConnectionIsAskedAgainOnceItIsBack_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("connection lost on the way") << 6015;
        QTest::newRow("not connected when asked") << 6014;
    }

    void aGapPageLostWithTheConnectionIsAskedAgainOnceItIsBack()
    {
        QFETCH(int, code);
        QVERIFY(deliver(message(10, QJsonArray{textElem("m10")})));
        room->start();
        imsdk_double::complete(imsdk_double::lastCall("TIMGroupJoin"), 0);
        QJsonArray newestPage;
        for (quint64 id = 60; id > 30; --id)
            newestPage.append(message(id, QJsonArray{textElem(QStringLiteral("m%1").arg(id))}));
        QVERIFY(imsdk_double::complete(imsdk_double::lastCall("TIMMsgGetMsgList"), 0, "", array(newestPage)));
        const imsdk_double::Call older = imsdk_double::lastCall("TIMMsgGetMsgList");
        QVERIFY(older.args.value(2).contains(R"("message_unique_id":31)"));
        QVERIFY(deliver(message(61, QJsonArray{textElem("m61")})));
        room->requestHistoryMsg();

        imsdk_double::clearCalls();
        QVERIFY(imsdk_double::complete(older, code, "connection lost"));
        auto* gapTimer = room->findChild<QTimer*>("rejoinGapTimer");
        QVERIFY(gapTimer && !gapTimer->isActive());
        QCOMPARE(room->messageList()->rowCount(), 1);
        QVERIFY(imsdk_double::callsOf("TIMMsgGetMsgList").isEmpty());

        QVERIFY(imsdk_double::fireNetworkStatus(im_sdk::NetworkConnecting, 0, "connecting"));
        QVERIFY(imsdk_double::callsOf("TIMMsgGetMsgList").isEmpty());
        // Connected for a new login that has not finished: the page is
        // refused at once, and the gap still waits.
        imsdk_double::setReturnCode("TIMMsgGetMsgList", 6014);
        QVERIFY(imsdk_double::fireNetworkStatus(im_sdk::NetworkConnected, 0, "connected"));
        QCOMPARE(room->messageList()->rowCount(), 1);
        imsdk_double::setReturnCode("TIMMsgGetMsgList", 0);
        imsdk_double::clearCalls();
        QVERIFY(imsdk_double::fireNetworkStatus(im_sdk::NetworkConnected, 0, "connected"));
        QCOMPARE(imsdk_double::callsOf("TIMMsgGetMsgList").size(), 1);
        const imsdk_double::Call again = imsdk_double::lastCall("TIMMsgGetMsgList");
        QVERIFY(again.args.value(2).contains(R"("message_unique_id":31)"));
        QVERIFY(gapTimer->isActive());
        QJsonArray rest;
        for (quint64 id = 30; id > 8; --id)
            rest.append(message(id, QJsonArray{textElem(QStringLiteral("m%1").arg(id))}));
        QVERIFY(imsdk_double::complete(again, 0, "", array(rest)));

        const QStringList shown = shownTexts(*room);
        QStringList expected;
        for (int id = 10; id <= 61; ++id)
            expected << QStringLiteral("m%1").arg(id);
        QCOMPARE(shown, expected);
        // The view's request, made once the gap closed, from the top row.
        QVERIFY(imsdk_double::lastCall("TIMMsgGetMsgList").args.value(2).contains(R"("message_unique_id":10)"));
    }

    // The gap's timer runs out while a gap page is on its way: the page is
    // still the gap's when it comes (its messages below the rows, before the
    // live ones held meanwhile, and not at the top as older history), and
    // no older page is asked for after it.
    void aGapPageLaterThanTheGapsTimerStillLandsInTheGap()
    {
        QVERIFY(deliver(message(10, QJsonArray{textElem("m10")})));
        room->start();
        imsdk_double::complete(imsdk_double::lastCall("TIMGroupJoin"), 0);
        const imsdk_double::Call newest = imsdk_double::lastCall("TIMMsgGetMsgList");
        QVERIFY(deliver(message(12, QJsonArray{textElem("m12")})));
        auto* gapTimer = room->findChild<QTimer*>("rejoinGapTimer");
        QVERIFY(gapTimer && gapTimer->isActive());
        QVERIFY(QMetaObject::invokeMethod(gapTimer, "timeout"));

        QSignalSpy pages(room.get(), &ChatRoom::historyMessageReceived);
        imsdk_double::clearCalls();
        QVERIFY(imsdk_double::complete(newest, 0, "", array(message(11, QJsonArray{textElem("m11")}))));
        const QStringList order = shownTexts(*room);
        QCOMPARE(order, QStringList({"m10", "m11", "m12"}));
        QCOMPARE(pages.count(), 0);
        QVERIFY(imsdk_double::callsOf("TIMMsgGetMsgList").isEmpty());
    }

    // Said and taken back while the gap is read: the take-back is announced
    // before the message is shown, and the message shows taken back, its
    // mention of the user forgotten.
    void aTakeBackDuringTheGapMarksTheMessageWhenShown_data()
    {
        QTest::addColumn<bool>("inPage");
        QTest::newRow("held live message") << false;
        QTest::newRow("missed message of the page") << true;
    }

    void aTakeBackDuringTheGapMarksTheMessageWhenShown()
    {
        QFETCH(bool, inPage);
        QVERIFY(deliver(message(10, QJsonArray{textElem("m10")})));
        room->start();
        imsdk_double::complete(imsdk_double::lastCall("TIMGroupJoin"), 0);
        const imsdk_double::Call newest = imsdk_double::lastCall("TIMMsgGetMsgList");
        // It mentioned the user: nobody is called to a message that is gone.
        const QJsonObject mention{{"message_group_at_user_array", QJsonArray{"u1"}}};
        QSignalSpy mentions(room.get(), &ChatRoom::mentionReceived);
        if (!inPage)
            QVERIFY(deliver(message(12, QJsonArray{textElem("m12")}, mention)));
        QSignalSpy revoked(room.get(), &ChatRoom::revokeMsgReceived);
        QVERIFY(imsdk_double::fireRevoke(array(QJsonObject{{"message_locator_conv_id", "g1"},
                                                           {"message_locator_conv_type", 2},
                                                           {"message_locator_is_revoked", true},
                                                           {"message_locator_unique_id", 12}})));
        QJsonArray page;
        if (inPage)
            page.append(message(12, QJsonArray{textElem("m12")}, mention));
        page.append(message(10, QJsonArray{textElem("m10")}));
        imsdk_double::complete(newest, 0, "", array(page));

        QCOMPARE(room->messageList()->rowCount(), 2);
        const ChatMessage shown = room->messageList()->messageAt(1);
        QCOMPARE(shown.msgUniqueId, 12ULL);
        QCOMPARE(shown.revokeType, 2);
        QCOMPARE(revoked.last().first().toString(), QString("12"));
        QCOMPARE(mentions.count(), 0);
    }

    // The gap's time runs out before its first page came, and then no page
    // comes: what lies between the rows and the live messages held
    // meanwhile is unknown, and the library's catch-up may still bring it.
    // The rows give way to the newest held message, the older ones are
    // left to history, and the user's own messages stay as when a gap is
    // cut short.
    void aGapWhoseFirstPageNeverComesGivesWayToTheNewestHeldMessage_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("the service refuses the late page") << QString("refused");
        QTest::newRow("the connection drops with the page out") << QString("connection lost");
        QTest::newRow("a new login drops the handle the page was asked of") << QString("new login");
        QTest::newRow("the page lost with the connection is refused again") << QString("lost, refused again");
    }

    void aGapWhoseFirstPageNeverComesGivesWayToTheNewestHeldMessage()
    {
        QFETCH(QString, ending);
        QVERIFY(deliver(message(10, text(10))));
        QVERIFY(deliver(message(11, text(11))));
        room->start();
        imsdk_double::complete(imsdk_double::lastCall("TIMGroupJoin"), 0);
        const imsdk_double::Call firstPage = imsdk_double::lastCall("TIMMsgGetMsgList");
        // Held: the start of the library's catch-up, and a message said now.
        for (quint64 id = 12; id <= 20; ++id)
            QVERIFY(deliver(message(id, text(id))));
        QVERIFY(deliver(message(412, text(412))));
        QVERIFY(sendOwn(*room, "mine, answered"));
        QVERIFY(imsdk_double::complete(imsdk_double::lastCall(kSendFunction), 0, "", echoOfLastSend(413, 0)));
        QVERIFY(sendOwn(*room, "mine, not answered yet"));
        const imsdk_double::Call unanswered = imsdk_double::lastCall(kSendFunction);
        const QByteArray lateAnswer = echoOfLastSend(414, 0);

        auto* gapTimer = room->findChild<QTimer*>("rejoinGapTimer");
        QVERIFY(gapTimer && gapTimer->isActive());
        if (ending == "lost, refused again") {
            QVERIFY(imsdk_double::complete(firstPage, 6015, "connection lost"));
            imsdk_double::setReturnCode("TIMMsgGetMsgList", 6014);
            QVERIFY(imsdk_double::fireNetworkStatus(im_sdk::NetworkConnected, 0, "connected"));
            imsdk_double::setReturnCode("TIMMsgGetMsgList", 0);
            QVERIFY(gapTimer->isActive());
        }
        QVERIFY(QMetaObject::invokeMethod(gapTimer, "timeout"));
        if (ending == "refused")
            QVERIFY(imsdk_double::complete(firstPage, 10007, "not a member"));
        else if (ending == "connection lost")
            QVERIFY(imsdk_double::complete(firstPage, 6015, "connection lost"));
        else if (ending == "new login")
            room->start();
        QVERIFY(imsdk_double::complete(unanswered, 0, "", lateAnswer));
        // The rest of the catch-up, then a message said now.
        for (quint64 id = 21; id <= 411; ++id)
            QVERIFY(deliver(message(id, text(id))));
        QVERIFY(deliver(message(415, text(415))));

        QCOMPARE(shownTexts(*room), QStringList({"m412", "mine, answered", "mine, not answered yet", "m415"}));
        QCOMPARE(room->messageList()->messageAt(2).msgUniqueId, 414ULL);
        imsdk_double::clearCalls();
        room->requestHistoryMsg();
        QVERIFY(imsdk_double::lastCall("TIMMsgGetMsgList").args.value(2).contains(R"("message_unique_id":412)"));
    }

    // A new login while the gap is read (the connection cut again, the
    // login renewed): the join reads the gap again from the newest page,
    // after the same rows as before; an own message sent meanwhile is no
    // row to read back to, and the live messages held stay held.
    void aNewLoginWhileTheGapIsReadReadsItAgainAfterTheSameRows_data()
    {
        QTest::addColumn<bool>("pageLost");
        QTest::newRow("its page on the way") << false;
        QTest::newRow("its page lost with the connection") << true;
    }

    void aNewLoginWhileTheGapIsReadReadsItAgainAfterTheSameRows()
    {
        QFETCH(bool, pageLost);
        QVERIFY(deliver(message(10, text(10))));
        QVERIFY(deliver(message(11, text(11))));
        room->start();
        imsdk_double::complete(imsdk_double::lastCall("TIMGroupJoin"), 0);
        const imsdk_double::Call firstPage = imsdk_double::lastCall("TIMMsgGetMsgList");
        QVERIFY(sendOwn(*room, "mine"));
        const QJsonObject mine = echoOfLastSendObject(81, 0);
        QVERIFY(imsdk_double::complete(imsdk_double::lastCall(kSendFunction), 0, "", echoOfLastSend(81, 0)));
        QVERIFY(deliver(message(84, text(84))));
        if (pageLost)
            QVERIFY(imsdk_double::complete(firstPage, 6015, "connection lost"));

        imsdk_double::clearCalls();
        room->start();
        imsdk_double::complete(imsdk_double::lastCall("TIMGroupJoin"), 0);
        const imsdk_double::Call again = imsdk_double::lastCall("TIMMsgGetMsgList");
        QVERIFY(!again.args.value(2).contains("message_unique_id"));
        // Missed: 12 .. 83, the user's own among them, in one page that
        // reaches the rows.
        QJsonArray page;
        for (quint64 id = 83; id > 8; --id)
            page.append(id == 81 ? mine : message(id, text(id)));
        QVERIFY(imsdk_double::complete(again, 0, "", array(page)));

        QStringList expected;
        for (quint64 id = 10; id <= 84; ++id)
            expected << (id == 81 ? QStringLiteral("mine") : QStringLiteral("m%1").arg(id));
        QCOMPARE(shownTexts(*room), expected);
    }

private:
    RoomFixture fixture;
    std::unique_ptr<ChatRoom> room;
};

QTEST_MAIN(TestChatRoomRejoinGap)
#include "tst_chat_room_rejoin_gap.moc"
