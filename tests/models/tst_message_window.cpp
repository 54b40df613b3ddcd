// The busy-room side of the message model: live rows batched per frame,
// the bounded window of rows while the reader follows the bottom, and live
// rows held while the reader is scrolled up.
#include "message_model.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

ChatMessage message(quint64 uniqueId)
{
    ChatMessage m;
    m.msgUniqueId = uniqueId;
    m.msgId = QStringLiteral("m%1").arg(uniqueId);
    m.msgSeq = uniqueId;
    m.imMessage.uniqueId = uniqueId;
    m.imMessage.msgId = m.msgId;
    m.content = {QVariantMap{{"type", 0}, {"content", QStringLiteral("text %1").arg(uniqueId)}}};
    return m;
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
    void historyReadWhileScrolledUpIsKeptUntilTheReaderReturns();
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

QTEST_GUILESS_MAIN(TestMessageWindow)
#include "tst_message_window.moc"
