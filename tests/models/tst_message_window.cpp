// The busy-room side of the message model: live rows batched per frame,
// the bounded window of rows while the reader follows the bottom, and live
// rows held while the reader is scrolled up.
#include "models/message_model.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

ChatMessage message(quint64 uniqueId)
{
    ChatMessage m;
    m.msgUniqueId = uniqueId;
    m.msgId = QStringLiteral("m%1").arg(uniqueId);
    m.msgSeq = uniqueId;
    im_sdk::Message im;
    im.uniqueId = uniqueId;
    im.msgId = m.msgId;
    m.imForm = im_sdk::PackedMessage(im);
    m.content = {QVariantMap{{"type", 0}, {"content", QStringLiteral("text %1").arg(uniqueId)}}};
    return m;
}

// A message with `count` pictures, "p<id>-<index>" their large forms.
ChatMessage pictures(quint64 uniqueId, int count)
{
    ChatMessage m = message(uniqueId);
    m.content.clear();
    for (int i = 0; i < count; ++i) {
        m.content.append(QVariantMap{{"type", 1}, {"imgIndex", i}, {"content", "c"},
                                     {"preview", QStringLiteral("p%1-%2").arg(uniqueId).arg(i)}});
    }
    m.imgCount = count;
    return m;
}

ChatMessage reply(quint64 uniqueId, const QString& quoted)
{
    ChatMessage m = message(uniqueId);
    m.customData = {{"replyMsgId", quoted}};
    return m;
}

// A local copy of an own message, shown before the service confirms it.
ChatMessage ownCopy(qint64 sendTime)
{
    ChatMessage m;
    m.isSelf = true;
    m.adminIdentity = 1;
    m.msgStatus = im_sdk::Message::StatusSent;
    m.content = {QVariantMap{{"type", 0}, {"content", "mine"}}};
    im_sdk::Message im;
    im.isFromSelf = true;
    im.cloudCustom = {{"time", sendTime}};
    m.imForm = im_sdk::PackedMessage(im);
    return m;
}

// The service's answer to the own message sent at `sendTime`; a send that
// failed has no id.
im_sdk::Message echoOf(qint64 sendTime, quint64 uniqueId, int status, int code, int role = 1)
{
    im_sdk::Message echo;
    echo.isFromSelf = true;
    echo.uniqueId = status == im_sdk::Message::StatusSent ? uniqueId : 0;
    echo.seq = echo.uniqueId;
    echo.status = status;
    echo.sendCode = code;
    echo.cloudCustom = {{"time", sendTime}, {"admin_identity", role}};
    return echo;
}

// What the reader sees of a row, its unique id first.
QString describe(const ChatMessage& m)
{
    QStringList parts{QString::number(m.msgUniqueId)};
    if (!m.time.isEmpty())
        parts << "labelled " + m.time;
    if (m.revokeType != 0)
        parts << QStringLiteral("taken back %1").arg(m.revokeType);
    if (!m.replyMsgId().isEmpty())
        parts << "quotes " + m.replyMsgId();
    if (m.content.size() > 1)
        parts << "card " + m.content.last().toMap().value("title").toString();
    if (m.msgStatus == im_sdk::Message::StatusFailed)
        parts << QStringLiteral("failed %1").arg(m.sendCode);
    if (m.isSelf)
        parts << QStringLiteral("own, role %1").arg(m.adminIdentity);
    return parts.join(", ");
}

QStringList described(const MessageModel& model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << describe(model.messageAt(row));
    return out;
}

QList<quint64> ids(const MessageModel& model)
{
    QList<quint64> out;
    for (int row = 0; row < model.rowCount(); ++row)
        out.append(model.messageAt(row).msgUniqueId);
    return out;
}

QList<quint64> range(quint64 first, quint64 last)
{
    QList<quint64> out;
    for (quint64 id = first; id <= last; ++id)
        out.append(id);
    return out;
}

// Inserted rows as (first, last) pairs, in order.
QList<QPair<int, int>> inserts(const QSignalSpy& spy)
{
    QList<QPair<int, int>> out;
    for (const QList<QVariant>& args : spy)
        out.append({args.at(1).toInt(), args.at(2).toInt()});
    return out;
}

} // namespace

class TestMessageWindow : public QObject {
    Q_OBJECT
private slots:
    void rowsOfOneFrameArriveAsOneInsert();
    void callsThatUseRowsTakeWaitingOnesFirst_data();
    void callsThatUseRowsTakeWaitingOnesFirst();
    void followingKeepsTheNewestRows();
    void droppedRowsPageBackAboveTheOldestKept();
    void scrolledUpHoldsLiveRowsUntilTheReaderReturns();
    void heldRowsPastTheBoundReplaceTheRows();
    void lookingUpAHeldMessageBringsTheHeldOnesIn();
    void picturesStepIntoAndThroughHeldMessages();
    void historyReadWhileScrolledUpIsKeptUntilTheReaderReturns();
    void updatesForAHeldMessageComeInWithIt_data();
    void updatesForAHeldMessageComeInWithIt();
    void theConfirmationOfACopyThatLeftShowsNothingNew_data();
    void theConfirmationOfACopyThatLeftShowsNothingNew();
    void rowsTakenOutLeaveTheRestInOrder_data();
    void rowsTakenOutLeaveTheRestInOrder();
};

void TestMessageWindow::rowsOfOneFrameArriveAsOneInsert()
{
    MessageModel model;
    model.insertAtBottom(message(1));
    model.setBatching(true);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    QList<int> promised;
    for (quint64 id = 2; id <= 6; ++id)
        promised.append(model.appendSoon(message(id)));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(inserted.count(), 0);

    model.flushPending();
    QCOMPARE(inserts(inserted), (QList<QPair<int, int>>{{1, 5}}));
    QCOMPARE(ids(model), range(1, 6));
    // Each call was told the row its message got.
    QCOMPARE(promised, (QList<int>{1, 2, 3, 4, 5}));

    // The frame tick takes in what arrives next, again as one insert.
    model.appendSoon(message(7));
    model.appendSoon(message(8));
    QVERIFY(inserted.wait(1000));
    QCOMPARE(inserts(inserted).last(), qMakePair(6, 7));
}

void TestMessageWindow::callsThatUseRowsTakeWaitingOnesFirst_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("position of a waiting row") << "position";
    QTest::newRow("taking a waiting row back") << "revoke";
    QTest::newRow("a card for a waiting row") << "card";
    QTest::newRow("the IM message of a waiting row") << "imMessage";
    QTest::newRow("history anchor") << "anchor";
}

void TestMessageWindow::callsThatUseRowsTakeWaitingOnesFirst()
{
    QFETCH(QString, call);
    MessageModel model;
    model.setBatching(true);
    model.appendSoon(message(41));
    model.appendSoon(message(42));

    if (call == "position") {
        QCOMPARE(model.positionOf("42"), 1);
    } else if (call == "revoke") {
        model.markRevoked(42, false);
        QCOMPARE(model.messageAt(1).revokeType, 2);
    } else if (call == "card") {
        model.attachLinkInfo({{"msgId", "42"}, {"type", 4}, {"url", "https://example.test"}});
        QCOMPARE(model.messageAt(1).content.size(), 2);
    } else if (call == "imMessage") {
        QCOMPARE(model.imMessageOf("41").uniqueId, quint64(41));
    } else {
        QCOMPARE(model.firstImMessage().uniqueId, quint64(41));
    }
    QCOMPARE(model.rowCount(), 2);
}

void TestMessageWindow::followingKeepsTheNewestRows()
{
    MessageModel model;
    model.setWindowRows(5);
    QSignalSpy dropped(&model, &MessageModel::topRowsDropped);
    for (quint64 id = 1; id <= 12; ++id)
        model.appendSoon(message(id));

    QCOMPARE(ids(model), range(8, 12));
    int droppedRows = 0;
    for (const QList<QVariant>& args : dropped)
        droppedRows += args.at(0).toInt();
    QCOMPARE(droppedRows, 7);
    // Lookups follow the rows that are left.
    QCOMPARE(model.positionOf("3"), -1);
    QCOMPARE(model.positionOf("8"), 0);
    QCOMPARE(model.positionOf("12"), 4);
    model.markRevoked(10, true);
    QCOMPARE(model.messageAt(2).revokeType, 1);
}

void TestMessageWindow::droppedRowsPageBackAboveTheOldestKept()
{
    MessageModel model;
    model.setWindowRows(4);
    for (quint64 id = 1; id <= 10; ++id)
        model.appendSoon(message(id));
    // The next history request asks for what comes before the oldest row kept.
    QCOMPARE(model.firstImMessage().uniqueId, quint64(7));

    // The reader scrolled up and the page came back, newest first.
    model.setFollowingBottom(false);
    for (quint64 id = 6; id >= 4; --id)
        model.insertAtTop(message(id));
    QCOMPARE(ids(model), range(4, 10));
    QCOMPARE(model.positionOf("4"), 0);
    QCOMPARE(model.positionOf("10"), 6);
}

void TestMessageWindow::scrolledUpHoldsLiveRowsUntilTheReaderReturns()
{
    MessageModel model;
    model.setWindowRows(10);
    for (quint64 id = 1; id <= 3; ++id)
        model.appendSoon(message(id));
    model.setFollowingBottom(false);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    const int promised4 = model.appendSoon(message(4));
    const int promised5 = model.appendSoon(message(5));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.heldCount(), 2);
    QCOMPARE(inserted.count(), 0);
    // Held rows are newer than any row: a rejoin asks from them on.
    QCOMPARE(model.newestSeq(), quint64(5));

    model.setFollowingBottom(true);
    QCOMPARE(inserts(inserted), (QList<QPair<int, int>>{{3, 4}}));
    QCOMPARE(ids(model), range(1, 5));
    QCOMPARE(model.positionOf("4"), promised4);
    QCOMPARE(model.positionOf("5"), promised5);
    QCOMPARE(model.heldCount(), 0);
}

void TestMessageWindow::heldRowsPastTheBoundReplaceTheRows()
{
    MessageModel model;
    model.setWindowRows(5);
    for (quint64 id = 1; id <= 5; ++id)
        model.appendSoon(message(id));
    model.setFollowingBottom(false);
    for (quint64 id = 6; id <= 13; ++id)
        model.appendSoon(message(id));
    QCOMPARE(model.heldCount(), 5);

    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setFollowingBottom(true);
    QCOMPARE(reset.count(), 1);
    // The newest rows, without a hole between old and new.
    QCOMPARE(ids(model), range(9, 13));
    QCOMPARE(model.positionOf("5"), -1);
    QCOMPARE(model.positionOf("13"), 4);
}

void TestMessageWindow::lookingUpAHeldMessageBringsTheHeldOnesIn()
{
    MessageModel model;
    model.appendSoon(message(1));
    model.setFollowingBottom(false);
    model.appendSoon(message(2));
    model.appendSoon(message(3));
    QSignalSpy following(&model, &MessageModel::followingBottomChanged);

    // A message nobody holds stays unknown and changes nothing.
    QCOMPARE(model.positionOf("99"), -1);
    QCOMPARE(model.heldCount(), 2);
    // A mention that arrived while scrolled up is asked for: it is shown.
    QCOMPARE(model.positionOf("2"), 1);
    QCOMPARE(ids(model), range(1, 3));
    QCOMPARE(following.count(), 1);
}

// The viewer steps on from the last row's picture into the messages held
// below while the reader is scrolled up, and back; nothing comes in for it.
void TestMessageWindow::picturesStepIntoAndThroughHeldMessages()
{
    MessageModel model;
    model.appendSoon(pictures(1, 1));
    model.appendSoon(message(2));
    model.setFollowingBottom(false);
    model.appendSoon(message(3));
    model.appendSoon(pictures(4, 2));
    const auto step = [&model](const QString& id, int index, int direction) {
        const QVariantMap info = model.imagePreviewInfo(id, index, direction);
        return info.value("msgId").toString() + "/" + info.value("imgIndex").toString() + "/"
            + info.value("img").toString();
    };

    QCOMPARE(step("1", 0, 1), QString("4/0/p4-0"));
    QCOMPARE(step("4", 0, 1), QString("4/1/p4-1"));
    QCOMPARE(step("4", 1, 1), QString("-1//"));
    QCOMPARE(step("4", 0, -1), QString("1/0/p1-0"));
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.heldCount(), 2);
}

void TestMessageWindow::historyReadWhileScrolledUpIsKeptUntilTheReaderReturns()
{
    MessageModel model;
    model.setWindowRows(3);
    for (quint64 id = 10; id <= 12; ++id)
        model.appendSoon(message(id));
    model.setFollowingBottom(false);
    for (quint64 id = 9; id >= 5; --id)
        model.insertAtTop(message(id));
    // The reader is reading these: none is dropped under them.
    QCOMPARE(ids(model), range(5, 12));

    model.setFollowingBottom(true);
    QCOMPARE(ids(model), range(10, 12));
}

void TestMessageWindow::updatesForAHeldMessageComeInWithIt_data()
{
    const int sent = im_sdk::Message::StatusSent;
    const int failed = im_sdk::Message::StatusFailed;
    QTest::addColumn<QString>("update");
    QTest::addColumn<QStringList>("released");

    QTest::newRow("a card")
        << "card"
        << QStringList{"1", "2, labelled 上午 09:05, card Live!", "3, quotes 1", "0, own, role 1", "4, quotes 2"};
    QTest::newRow("a held message taken back, with the quote of it")
        << "revoke 2"
        << QStringList{"1", "2, labelled 上午 09:05, taken back 2", "3, quotes 1", "0, own, role 1", "4"};
    QTest::newRow("a shown message taken back: the held quote of it goes")
        << "revoke 1" << QStringList{"1, taken back 2", "2, labelled 上午 09:05", "3", "0, own, role 1", "4, quotes 2"};
    QTest::newRow("midnight passed")
        << "midnight"
        << QStringList{"1", "2, labelled 昨日 上午 09:05", "3, quotes 1", "0, own, role 1", "4, quotes 2"};
    QTest::newRow("own copy confirmed, with the role the service gave")
        << QStringLiteral("echo %1 0 2").arg(sent)
        << QStringList{"1", "2, labelled 上午 09:05", "3, quotes 1", "77, own, role 2", "4, quotes 2"};
    QTest::newRow("own copy whose pictures did not upload")
        << QStringLiteral("echo %1 6019 1").arg(failed)
        << QStringList{"1", "2, labelled 上午 09:05", "3, quotes 1", "0, failed 6019, own, role 1", "4, quotes 2"};
    QTest::newRow("own copy rejected as sensitive")
        << QStringLiteral("echo %1 10103 1").arg(failed)
        << QStringList{"1", "2, labelled 上午 09:05", "3, quotes 1", "4, quotes 2"};
    QTest::newRow("own copy refused at once")
        << "refused"
        << QStringList{"1", "2, labelled 上午 09:05", "3, quotes 1", "0, failed 6017, own, role 1", "4, quotes 2"};
    QTest::newRow("own copy replaced by a resend")
        << "resent" << QStringList{"1", "2, labelled 上午 09:05", "3, quotes 1", "4, quotes 2"};
}

// The reader scrolled up; an update comes for a message waiting below. It
// leaves the view and the reader's place alone, and the message comes in
// with it when the reader returns.
void TestMessageWindow::updatesForAHeldMessageComeInWithIt()
{
    QFETCH(QString, update);
    QFETCH(QStringList, released);
    const qint64 sendTime = 1764727140123;
    MessageModel model;
    model.appendSoon(message(1));
    model.setFollowingBottom(false);
    ChatMessage labelled = message(2);
    labelled.time = QStringLiteral("上午 09:05");
    model.appendSoon(labelled);
    model.appendSoon(reply(3, "1"));
    model.appendSoon(ownCopy(sendTime));
    model.appendSoon(reply(4, "2"));
    QSignalSpy viewChanged(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy following(&model, &MessageModel::followingBottomChanged);

    const QStringList words = update.split(' ');
    if (update == "card") {
        model.attachLinkInfo({{"msgId", "2"}, {"type", 4}, {"title", "Live!"}});
    } else if (words.first() == "revoke") {
        model.markRevoked(words.at(1).toULongLong(), false);
    } else if (words.first() == "echo") {
        QVERIFY(model.updateSentMessage(
            echoOf(sendTime, 77, words.at(1).toInt(), words.at(2).toInt(), words.at(3).toInt())));
    } else if (update == "midnight") {
        model.refreshTimes();
    } else if (update == "refused") {
        model.markSendFailed(sendTime, 6017);
    } else {
        QVERIFY(model.removeLocalCopy(sendTime));
    }

    QCOMPARE(model.followingBottom(), false);
    QCOMPARE(following.count(), 0);
    const bool shownRowChanged = update == "revoke 1";
    QCOMPARE(viewChanged.count(), shownRowChanged ? 1 : 0);
    QCOMPARE(model.heldCount(), released.size() - 1);

    model.setFollowingBottom(true);
    QCOMPARE(described(model), released);
    // A confirmed copy is found under the id the service gave it.
    if (released.value(3).startsWith("77,"))
        QCOMPARE(model.positionOf("77"), 3);
}

void TestMessageWindow::theConfirmationOfACopyThatLeftShowsNothingNew_data()
{
    QTest::addColumn<bool>("scrolledUp");
    QTest::newRow("dropped at the top while following") << false;
    QTest::newRow("dropped at the bound of held ones") << true;
}

// A busy room pushed an own copy out before the service answered: the answer
// is taken (the message pages back from history in its place), not shown as
// a new message at the bottom. A message sent from another device still is.
void TestMessageWindow::theConfirmationOfACopyThatLeftShowsNothingNew()
{
    QFETCH(bool, scrolledUp);
    const qint64 sendTime = 1764727140123;
    MessageModel model;
    model.setWindowRows(3);
    model.appendSoon(message(1));
    model.setFollowingBottom(!scrolledUp);
    model.appendSoon(ownCopy(sendTime));
    for (quint64 id = 2; id <= 6; ++id)
        model.appendSoon(message(id));
    QCOMPARE(model.positionOf("0"), -1);
    QVERIFY(model.awaitsAnswer(sendTime));
    QVERIFY(!model.awaitsAnswer(sendTime + 1));

    QVERIFY(model.updateSentMessage(echoOf(sendTime, 77, im_sdk::Message::StatusSent, 0)));
    QVERIFY(!model.updateSentMessage(echoOf(sendTime + 1, 78, im_sdk::Message::StatusSent, 0)));
    // Taken once: a second answer with the same time is someone else's.
    QVERIFY(!model.updateSentMessage(echoOf(sendTime, 79, im_sdk::Message::StatusSent, 0)));
    model.setFollowingBottom(true);
    QCOMPARE(ids(model), range(4, 6));
}

void TestMessageWindow::rowsTakenOutLeaveTheRestInOrder_data()
{
    QTest::addColumn<bool>("scrolledUp");
    QTest::newRow("all shown") << false;
    QTest::newRow("the newer ones held") << true;
}

// A rejoin gap takes the user's own rows out to show them again among what
// it read: rows and held messages alike, oldest first, the rest in order.
// A copy taken out before its answer is not one that left for good: its
// answer is not taken while the copy is out, and finds it once back.
void TestMessageWindow::rowsTakenOutLeaveTheRestInOrder()
{
    QFETCH(bool, scrolledUp);
    const qint64 firstSent = 1764727140123;
    const qint64 secondSent = firstSent + 1;
    MessageModel model;
    model.setWindowRows(10);
    model.appendSoon(message(1));
    model.appendSoon(ownCopy(firstSent));
    model.appendSoon(message(2));
    model.setFollowingBottom(!scrolledUp);
    model.appendSoon(message(3));
    model.appendSoon(ownCopy(secondSent));
    model.appendSoon(message(4));

    std::deque<ChatMessage> taken = model.takeRows([](const ChatMessage& m) { return m.isSelf; });
    QCOMPARE(int(taken.size()), 2);
    QCOMPARE(taken.front().sendTime(), firstSent);
    QCOMPARE(taken.back().sendTime(), secondSent);
    QCOMPARE(model.heldCount(), scrolledUp ? 2 : 0);
    model.setFollowingBottom(true);
    QCOMPARE(ids(model), range(1, 4));
    QVERIFY(!model.awaitsAnswer(firstSent));
    QVERIFY(!model.updateSentMessage(echoOf(firstSent, 77, im_sdk::Message::StatusSent, 0)));

    model.appendSoon(std::move(taken.front()));
    QVERIFY(model.awaitsAnswer(firstSent));
    QVERIFY(model.updateSentMessage(echoOf(firstSent, 77, im_sdk::Message::StatusSent, 0)));
    QCOMPARE(ids(model), (QList<quint64>{1, 2, 3, 4, 77}));
}

QTEST_GUILESS_MAIN(TestMessageWindow)
#include "tst_message_window.moc"
