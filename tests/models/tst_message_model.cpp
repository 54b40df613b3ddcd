/*
 * Exercises MessageModel, the chat message list a QML view reads by role name, through Qt Test.
 * Helpers build ChatMessage rows whose packed IM SDK form mirrors their ids, and a fixed time zone
 * with an injected clock makes the time labels deterministic. The tests check row signals for
 * inserts at either end and for removals, and check the lookups by unique-id text and by send time
 * against linear walks. They also cover the separate top and bottom label trackers, relabelling at
 * midnight, revocation with quote clearing, link cards, merging or dropping local sent copies on
 * the service's answer, and stepping through image previews.
 */
#include "models/message_model.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>

namespace {

// Changes the IM message the row keeps to hand back to the library.
template <typename Change>
void changeImForm(ChatMessage& m, Change change)
{
    // The packed form is unpacked, edited by the callable and packed again, so each helper changes
    // the SDK form the same way and the row keeps the repacked result.
    im_sdk::Message im = m.imForm.unpack();
    change(im);
    m.imForm = im_sdk::PackedMessage(im);
}

// Labels are checked in a fixed zone without daylight saving, against a
// fixed "now": 2026-12-03 10:00 local.
const QTimeZone kZone(8 * 3600);

// Turns a wall-clock time in kZone into epoch seconds, the unit that timeText and timeStamp take.
qint64 at(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), kZone).toSecsSinceEpoch();
}

const qint64 kNow = at(2026, 12, 3, 10, 0);

// Pins both the zone and the clock. A test can later swap only the clock, as
// refreshTimesRelabelsAtMidnight does.
void useFixedClock(MessageModel& model, qint64 now = kNow)
{
    model.setTimeZone(kZone);
    model.setClock([now] { return now; });
}

// Each message gets msgId "m" plus its unique id, and the same two ids inside its SDK form, so
// lookups by either id can be checked. timeStamp defaults to 0.
ChatMessage message(quint64 uniqueId, int timeStamp = 0)
{
    ChatMessage m;
    m.msgUniqueId = uniqueId;
    m.msgId = QStringLiteral("m%1").arg(uniqueId);
    m.timeStamp = timeStamp;
    changeImForm(m, [&](im_sdk::Message& im) {
        im.uniqueId = uniqueId;
        im.msgId = m.msgId;
    });
    m.content = {QVariantMap{{"type", 0}, {"content", QStringLiteral("text %1").arg(uniqueId)}}};
    return m;
}

// The quoted id is stored as text under replyMsgId, the key that markRevoked matches and clears.
ChatMessage reply(quint64 uniqueId, const QString& quoted)
{
    ChatMessage m = message(uniqueId);
    m.customData = {{"replyMsgId", quoted}, {"replyName", "someone"}, {"replyContent", "quoted"}};
    return m;
}

// A local copy of an own message as shown before the service confirms it.
ChatMessage sent(qint64 sendTime, const QString& text = "hi")
{
    ChatMessage m;
    m.isSelf = true;
    m.time = "上午 09:59";
    m.content = {QVariantMap{{"type", 0}, {"content", text}}};
    changeImForm(m, [&](im_sdk::Message& im) {
        im.isFromSelf = true;
        im.cloudCustom = {{"time", QString::number(sendTime)}};
    });
    return m;
}

// Each image is preceded by a caption part, so imgIndex counts images only, not content parts. The
// URL with "-large" is what imagePreviewInfo hands back as img.
ChatMessage withImages(quint64 uniqueId, int count)
{
    ChatMessage m = message(uniqueId);
    m.content.clear();
    for (int i = 0; i < count; ++i) {
        m.content.append(QVariantMap{{"type", 0}, {"content", "caption"}});
        m.content.append(QVariantMap{{"type", 1},
            {"content", QStringLiteral("https://img/%1/%2.png").arg(uniqueId).arg(i)},
            {"preview", QStringLiteral("https://img/%1/%2-large.png").arg(uniqueId).arg(i)},
            {"imgIndex", i}});
    }
    m.imgCount = count;
    return m;
}

// Turns each dataChanged emission into its row, in emission order, so tests compare both which
// rows changed and how often.
QList<int> changedRows(const QSignalSpy& spy)
{
    QList<int> rows;
    for (const QList<QVariant>& args : spy) {
        const auto first = args.at(0).value<QModelIndex>();
        const auto last = args.at(1).value<QModelIndex>();
        if (first != last)
            return {-2}; // a change must name exactly one row
        rows.append(first.row());
    }
    return rows;
}

} // namespace

// Qt Test pairs each slot ending in _data with the slot of the same name without it, running that
// slot once per data row.
class TestMessageModel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void rolesExposeEveryField_data();
    void rolesExposeEveryField();
    void dataOutsideRowsOrRolesIsInvalid();

    void insertsAnnounceTheirRows();
    void historyPagePrependedNewestFirstEndsChronological();
    void removeTakesAnyRowAndIgnoresStrayRows();
    void lookupsStayRightAfterRemoval_data();
    void lookupsStayRightAfterRemoval();
    void indexAgreesWithLinearScanUnderRandomEdits();

    void timeTextLabels_data();
    void timeTextLabels();
    void timeTextGap_data();
    void timeTextGap();
    void topAndBottomTrackersAreSeparate();
    void refreshTimesRelabelsAtMidnight();

    void firstImMessageOfEmptyModelIsRecognisable();
    void sdkFormComesBackWhole_data();
    void sdkFormComesBackWhole();
    void lookupByUniqueIdText_data();
    void lookupByUniqueIdText();

    void markRevokedMarksAndClearsQuotes_data();
    void markRevokedMarksAndClearsQuotes();
    void attachLinkInfoAppendsCard();

    void updateSentMessageMergesConfirmation();
    void confirmationReplacesTheSdkForm();
    void updateSentMessageMatching_data();
    void updateSentMessageMatching();
    void updateSentMessageRemovesSensitiveText();

    void imagePreviewNavigation_data();
    void imagePreviewNavigation();
};

void TestMessageModel::initTestCase()
{
    // Registers QModelIndex so QSignalSpy can record dataChanged's index arguments, which
    // changedRows reads back.
    qRegisterMetaType<QModelIndex>();
}

void TestMessageModel::rolesExposeEveryField_data()
{
    // Each row names a role as QML sees it and the value a fully filled message must give back
    // under that role.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QVariant>("value");

    const QVariantList content{QVariantMap{{"type", 0}, {"content", "hello"}}};
    const QVariantMap custom{{"replyMsgId", "12"}};
    QTest::newRow("content") << QByteArray("_Role_Content") << QVariant(content);
    QTest::newRow("nickName") << QByteArray("_Role_NickName") << QVariant("nick");
    QTest::newRow("uid") << QByteArray("_Role_Uid") << QVariant("u7");
    QTest::newRow("avatar") << QByteArray("_Role_Avatar") << QVariant("https://a/7.png");
    QTest::newRow("timeStamp") << QByteArray("_Role_TimeStamp") << QVariant(1700000000);
    QTest::newRow("time") << QByteArray("_Role_Time") << QVariant("上午 09:05");
    QTest::newRow("adminIdentity") << QByteArray("_Role_AdminIdentity") << QVariant(3);
    QTest::newRow("roomId") << QByteArray("_Role_RoomId") << QVariant("8001");
    QTest::newRow("isSelf") << QByteArray("_Role_IsSelf") << QVariant(true);
    QTest::newRow("revokeType") << QByteArray("_Role_RevorkType") << QVariant(2);
    QTest::newRow("msgId") << QByteArray("_Role_MsgId") << QVariant("m-7");
    // The largest 64-bit unique id comes back as decimal text, which a JavaScript number could not
    // hold exactly.
    QTest::newRow("msgUniqueId") << QByteArray("_Role_MsgUniqueId")
                                 << QVariant(QStringLiteral("18446744073709551615"));
    QTest::newRow("msgSeq") << QByteArray("_Role_MsgSeq") << QVariant(QStringLiteral("42"));
    QTest::newRow("msgStatus") << QByteArray("_Role_MsgStatus") << QVariant(3);
    QTest::newRow("customData") << QByteArray("_Role_Custom_data") << QVariant(custom);
    QTest::newRow("atUser") << QByteArray("_Role_At_user") << QVariant(QStringList{"u1", "u2"});
    QTest::newRow("imgCount") << QByteArray("_Role_Img_Count") << QVariant(4);
    QTest::newRow("firstLineMsg") << QByteArray("_Role_FirstLineMsg") << QVariant("[图片]");
    QTest::newRow("sendCode") << QByteArray("_Role_SendCode") << QVariant(10017);
}

void TestMessageModel::rolesExposeEveryField()
{
    QFETCH(QByteArray, name);
    QFETCH(QVariant, value);

    ChatMessage m;
    m.content = {QVariantMap{{"type", 0}, {"content", "hello"}}};
    m.nickName = "nick";
    m.uid = "u7";
    m.avatar = "https://a/7.png";
    m.time = "上午 09:05";
    m.timeStamp = 1700000000;
    m.adminIdentity = 3;
    m.roomId = "8001";
    m.isSelf = true;
    m.revokeType = 2;
    m.msgId = "m-7";
    m.msgUniqueId = Q_UINT64_C(18446744073709551615);
    m.msgSeq = 42;
    m.msgStatus = 3;
    m.customData = {{"replyMsgId", "12"}};
    m.atUser = QStringList{"u1", "u2"};
    m.imgCount = 4;
    m.firstLineMsg = "[图片]";
    m.sendCode = 10017;

    MessageModel model;
    model.insertAtBottom(m);
    // QML reads a row by these names.
    const int role = model.roleNames().key(name, -1);
    // key returns -1 when no role has that name, and the name is printed on failure.
    QVERIFY2(role != -1, name.constData());
    QCOMPARE(model.data(model.index(0), role), value);
}

void TestMessageModel::dataOutsideRowsOrRolesIsInvalid()
{
    MessageModel model;
    model.insertAtBottom(message(1));
    // Only a role QML can name answers.
    const QHash<int, QByteArray> names = model.roleNames();
    // Every role number from 0 up to one past the highest named role is tried, so Qt's own display
    // and edit roles are covered too.
    const int highest = *std::max_element(names.keyBegin(), names.keyEnd());
    for (int role = 0; role <= highest + 1; ++role) {
        if (!names.contains(role))
            QVERIFY2(!model.data(model.index(0), role).isValid(), qPrintable(QString::number(role)));
    }
    QVERIFY(!model.data(model.index(0), Qt::UserRole).isValid());
    // Row 1 is one past the only row.
    QVERIFY(!model.data(model.index(1), MessageModel::MsgIdRole).isValid());
    QVERIFY(!model.data(QModelIndex(), MessageModel::MsgIdRole).isValid());
}

void TestMessageModel::insertsAnnounceTheirRows()
{
    MessageModel model;
    QSignalSpy announced(&model, &QAbstractItemModel::rowsAboutToBeInserted);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    model.insertAtBottom(message(1));
    model.insertAtBottom(message(2));
    model.insertAtTop(message(3));

    QCOMPARE(inserted.count(), 3);
    // Each rowsAboutToBeInserted carries the same parent, first and last as its rowsInserted.
    QCOMPARE(announced, inserted);
    // Bottom inserts land at the current count and top inserts at row 0, one row each.
    QCOMPARE(inserted.at(0).at(1).toInt(), 0);
    QCOMPARE(inserted.at(1).at(1).toInt(), 1);
    QCOMPARE(inserted.at(1).at(2).toInt(), 1);
    QCOMPARE(inserted.at(2).at(1).toInt(), 0);
    QCOMPARE(inserted.at(2).at(2).toInt(), 0);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.messageAt(0).msgUniqueId, Q_UINT64_C(3));
    QCOMPARE(model.messageAt(2).msgUniqueId, Q_UINT64_C(2));
    // A row has no child rows, because the model is a flat list.
    QCOMPARE(model.rowCount(model.index(0)), 0);
}

void TestMessageModel::historyPagePrependedNewestFirstEndsChronological()
{
    MessageModel model;
    model.insertAtBottom(message(10));
    // A history page arrives newest first, and each top insert pushes the earlier ones down. So 9,
    // 8, 7 end as 7, 8, 9, 10, and positionOf must follow every shift.
    for (quint64 id : {9, 8, 7})
        model.insertAtTop(message(id));
    for (int row = 0; row < 4; ++row) {
        QCOMPARE(model.messageAt(row).msgUniqueId, quint64(7 + row));
        QCOMPARE(model.positionOf(QString::number(7 + row)), row);
    }
}

void TestMessageModel::removeTakesAnyRowAndIgnoresStrayRows()
{
    MessageModel model;
    model.insertAtBottom(message(1));
    model.insertAtBottom(message(2));
    QSignalSpy announced(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    // Row 2 equals the count and -1 is below zero; both are ignored without any signal.
    model.removeMessageAt(2);
    model.removeMessageAt(-1);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(removed.count(), 0);

    model.removeMessageAt(0);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(announced, removed);
    QCOMPARE(removed.first().at(1).toInt(), 0);
    QCOMPARE(removed.first().at(2).toInt(), 0);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.messageAt(0).msgUniqueId, Q_UINT64_C(2));

    // The last row goes too (a lone message the service refused).
    model.removeMessageAt(0);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.positionOf("2"), -1);
}

void TestMessageModel::lookupsStayRightAfterRemoval_data()
{
    QTest::addColumn<int>("row");
    for (int row : {0, 1, 2, 3, 4, 5, 6})
        QTest::addRow("row %d of 7", row) << row;
}

// Rows built from both ends, so that rows above and below the removed one
// were keyed from different sides.
void TestMessageModel::lookupsStayRightAfterRemoval()
{
    QFETCH(int, row);
    MessageModel model;
    model.insertAtBottom(message(104));
    model.insertAtBottom(reply(105, "101"));
    model.insertAtBottom(sent(5000));
    model.insertAtTop(message(103));
    model.insertAtTop(reply(102, "101"));
    model.insertAtTop(message(101));
    model.insertAtTop(sent(4000));
    // The rows are now: sent 4000, 101, 102 quoting 101, 103, 104, 105 quoting 101, sent 5000.
    QVector<quint64> ids;
    for (int r = 0; r < model.rowCount(); ++r)
        ids.append(model.messageAt(r).msgUniqueId);

    model.removeMessageAt(row);
    ids.remove(row);

    for (int r = 0; r < ids.size(); ++r) {
        // Rows with unique id 0 are skipped, since positionOf is not asked about them.
        if (ids[r] != 0)
            QCOMPARE(model.positionOf(QString::number(ids[r])), r);
    }
    // Replies and own messages are still found where they now are.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.markRevoked(101, false);
    for (int r : changedRows(changed)) {
        const ChatMessage& m = model.messageAt(r);
        QVERIFY(m.msgUniqueId == 101 || m.msgUniqueId == 102 || m.msgUniqueId == 105);
    }
    // Rows 101, 102 and 105 each change. Removing row 1, 2 or 5 takes one of them away and leaves
    // 2; removing 101 itself still changes both replies.
    QCOMPARE(changed.count(), row == 1 || row == 2 || row == 5 ? 2 : 3);

    im_sdk::Message echo;
    echo.uniqueId = 999;
    echo.cloudCustom = {{"time", "5000"}};
    model.updateSentMessage(echo);
    // The echo's time 5000 matches the last sent copy, which takes id 999 at the last row. If row
    // 6 was the one removed, nothing matches.
    QCOMPARE(model.positionOf("999"), row == 6 ? -1 : ids.size() - 1);
}

// Any sequence of edits leaves the index answering what a walk over the
// rows answers.
void TestMessageModel::indexAgreesWithLinearScanUnderRandomEdits()
{
    QRandomGenerator random(20261203);
    MessageModel model;
    quint64 nextId = 1;
    qint64 nextSendTime = 1;

    // Finds the first row holding the id, which is the answer positionOf must give.
    auto linearFirst = [&](quint64 id) {
        for (int r = 0; r < model.rowCount(); ++r)
            if (model.messageAt(r).msgUniqueId == id)
                return r;
        return -1;
    };
    // Searches from the bottom, because of several own copies with one send time the newest is the
    // one a confirmation updates.
    auto linearLastSent = [&](qint64 sendTime) {
        for (int r = model.rowCount() - 1; r >= 0; --r)
            if (model.messageAt(r).isSelf && model.messageAt(r).sendTime() == sendTime)
                return r;
        return -1;
    };

    for (int step = 0; step < 3000; ++step) {
        // op 0 inserts at the top, 1 and 2 at the bottom, 3 removes a random row, 4 confirms, 5
        // revokes and 6 looks up. Ops 3 to 6 do nothing when there is nothing to act on.
        const quint32 op = random.bounded(7);
        ChatMessage m;
        if (op <= 2) {
            // Makes an own copy with a fresh send time, a reply quoting any earlier id (which may
            // already be gone), or a plain message.
            const quint32 kind = random.bounded(3);
            if (kind == 0)
                m = sent(nextSendTime++);
            else if (kind == 1 && nextId > 1) {
                const quint32 quoted = random.bounded(quint32(1), quint32(nextId));
                m = reply(nextId++, QString::number(quoted));
            } else
                m = message(nextId++);
            if (op == 0)
                model.insertAtTop(m);
            else
                model.insertAtBottom(m);
        } else if (op == 3 && model.rowCount() > 0) {
            model.removeMessageAt(int(random.bounded(quint32(model.rowCount()))));
        } else if (op == 4 && nextSendTime > 1) {
            // Picks a send time already used, whose copy may be removed or already confirmed.
            const qint64 sendTime = random.bounded(quint32(1), quint32(nextSendTime));
            const int expectedRow = linearLastSent(sendTime);
            const int before = model.rowCount();
            im_sdk::Message echo;
            echo.uniqueId = nextId++;
            echo.cloudCustom = {{"time", sendTime}};
            // A quarter of confirmations carry 10103, which must remove the matched copy rather
            // than update it.
            echo.sendCode = random.bounded(4) == 0 ? 10103 : 0;
            model.updateSentMessage(echo);
            if (expectedRow >= 0 && echo.sendCode == 0)
                QCOMPARE(model.messageAt(expectedRow).msgUniqueId, echo.uniqueId);
            if (expectedRow >= 0 && echo.sendCode == 10103)
                QCOMPARE(model.rowCount(), before - 1);
        } else if (op == 5 && nextId > 1) {
            const quint64 id = random.bounded(quint32(1), quint32(nextId));
            // Expects every row with the id and every reply quoting it, in row order, each in its
            // own dataChanged.
            QList<int> expected;
            for (int r = 0; r < model.rowCount(); ++r) {
                const ChatMessage& row = model.messageAt(r);
                if (row.msgUniqueId == id)
                    expected.append(r);
                if (row.replyMsgId() == QString::number(id))
                    expected.append(r);
            }
            QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
            model.markRevoked(id, false);
            QCOMPARE(changedRows(changed), expected);
        } else if (op == 6 && nextId > 1) {
            const quint64 id = random.bounded(quint32(1), quint32(nextId));
            QCOMPARE(model.positionOf(QString::number(id)), linearFirst(id));
            // When no row holds the id, imMessageOf gives a message with unique id 0.
            QCOMPARE(model.imMessageOf(QString::number(id)).uniqueId, linearFirst(id) < 0 ? 0 : id);
        }
    }
    // A final sweep over every id ever issued.
    for (quint64 id = 1; id < nextId; ++id)
        QCOMPARE(model.positionOf(QString::number(id)), linearFirst(id));
}

void TestMessageModel::timeTextLabels_data()
{
    // Before noon the hour is two digits on a 24-hour clock (00:30, 09:05). From noon it is a
    // 12-hour hour without padding, so 12:00 reads 0:00 and 13:07 reads 1:07. The previous day
    // gets a prefix, and anything older gets the full date.
    QTest::addColumn<qint64>("timeStamp");
    QTest::addColumn<QString>("label");

    QTest::newRow("today morning") << at(2026, 12, 3, 9, 5) << "上午 09:05";
    QTest::newRow("today just after midnight") << at(2026, 12, 3, 0, 30) << "上午 00:30";
    QTest::newRow("today noon") << at(2026, 12, 3, 12, 0) << "下午 0:00";
    QTest::newRow("today afternoon") << at(2026, 12, 3, 13, 7) << "下午 1:07";
    QTest::newRow("yesterday evening") << at(2026, 12, 2, 21, 40) << "昨日 下午 9:40";
    QTest::newRow("yesterday first minute") << at(2026, 12, 2, 0, 0) << "昨日 上午 00:00";
    QTest::newRow("two days ago") << at(2026, 12, 1, 23, 59) << "2026-12-01 下午 11:59";
    QTest::newRow("earlier date") << at(2026, 11, 30, 8, 0) << "2026-11-30 上午 08:00";
}

void TestMessageModel::timeTextLabels()
{
    QFETCH(qint64, timeStamp);
    QFETCH(QString, label);
    MessageModel model;
    useFixedClock(model);
    // false selects the bottom tracker. Each data row uses a fresh model, so no earlier label
    // suppresses this one.
    QCOMPARE(model.timeText(int(timeStamp), false), label);
}

void TestMessageModel::timeTextGap_data()
{
    QTest::addColumn<int>("secondAfter");
    QTest::addColumn<bool>("labelled");

    // A label appears only when more than 600 s have passed since the last label on the same
    // tracker; equal or earlier times get none.
    QTest::newRow("600 s apart") << 600 << false;
    QTest::newRow("601 s apart") << 601 << true;
    QTest::newRow("same second") << 0 << false;
    QTest::newRow("older than last label") << -3600 << false;
}

void TestMessageModel::timeTextGap()
{
    QFETCH(int, secondAfter);
    QFETCH(bool, labelled);
    MessageModel model;
    useFixedClock(model);
    const int first = int(at(2026, 12, 3, 9, 0));
    QVERIFY(!model.timeText(first, false).isEmpty());
    // Traced: a second call labelled at +601 leaves the third call at +601 only 0 s after it, so
    // the third is empty. After an unlabelled second call the reference is still the first call,
    // so +601 labels.
    QCOMPARE(!model.timeText(first + secondAfter, false).isEmpty(), labelled);
    // An unlabelled message does not move the reference point.
    QCOMPARE(!model.timeText(first + 601, false).isEmpty(), !labelled);
}

void TestMessageModel::topAndBottomTrackersAreSeparate()
{
    MessageModel model;
    useFixedClock(model);
    const int t = int(at(2026, 12, 3, 9, 0));
    QCOMPARE(model.timeText(t, false), QString("上午 09:00"));
    // The top tracker labels t even though the bottom one just did.
    QCOMPARE(model.timeText(t, true), QString("上午 09:00"));
    QCOMPARE(model.timeText(t + 60, true), QString());
    // The top tracker already labelled t, so 60 s later gives nothing until resetTopTime. The
    // bottom tracker still holds t and stays silent.
    model.resetTopTime();
    QCOMPARE(model.timeText(t + 60, true), QString("上午 09:01"));
    QCOMPARE(model.timeText(t + 60, false), QString());
}

void TestMessageModel::refreshTimesRelabelsAtMidnight()
{
    MessageModel model;
    useFixedClock(model);
    // The stamps are an older date, the evening before kNow at 21:40 and 21:45, and kNow's
    // morning. 21:45 is 300 s after the last label, so row 2 stores an empty label.
    const QVector<qint64> stamps{at(2026, 11, 30, 8, 0), at(2026, 12, 2, 21, 40), at(2026, 12, 2, 21, 45),
        at(2026, 12, 3, 9, 5)};
    for (qint64 stamp : stamps) {
        ChatMessage m = message(quint64(stamp), int(stamp));
        m.time = model.timeText(int(stamp), false);
        model.insertAtBottom(m);
    }
    QCOMPARE(model.messageAt(2).time, QString());

    // The view calls this at the next local midnight.
    model.setClock([] { return at(2026, 12, 4, 0, 0); });
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Past midnight, row 1 moves from the previous-day form to a full date and row 3 from a bare
    // time to the previous-day form. Row 0 already shows a date and row 2 stays empty, so only
    // rows 1 and 3 send dataChanged.
    model.refreshTimes();

    QCOMPARE(changedRows(changed), (QList<int>{1, 3}));
    QCOMPARE(model.messageAt(0).time, QString("2026-11-30 上午 08:00"));
    QCOMPARE(model.messageAt(1).time, QString("2026-12-02 下午 9:40"));
    QCOMPARE(model.messageAt(2).time, QString());
    QCOMPARE(model.messageAt(3).time, QString("昨日 上午 09:05"));
    QCOMPARE(model.data(model.index(3), MessageModel::TimeRole).toString(), QString("昨日 上午 09:05"));

    // What the view now shows equals what a fresh label would read.
    MessageModel fresh;
    // The fresh model labels stamps[3] on its bottom tracker, then labels the older stamps[1] on
    // its top tracker. The bottom tracker, now past stamps[1], would give nothing there.
    useFixedClock(fresh, at(2026, 12, 4, 0, 0));
    QCOMPARE(fresh.timeText(int(stamps[3]), false), model.messageAt(3).time);
    fresh.resetTopTime();
    QCOMPARE(fresh.timeText(int(stamps[1]), true), model.messageAt(1).time);
}

void TestMessageModel::firstImMessageOfEmptyModelIsRecognisable()
{
    MessageModel model;
    // With no rows a default message comes back, and an empty raw with unique id 0 tell the caller
    // there is none.
    const im_sdk::Message none = model.firstImMessage();
    QVERIFY(none.raw.isEmpty());
    QCOMPARE(none.uniqueId, Q_UINT64_C(0));

    ChatMessage m = message(7);
    changeImForm(m, [&](im_sdk::Message& im) { im.raw = {{"message_msg_id", "m7"}}; });
    model.insertAtBottom(m);
    model.insertAtTop(message(6));
    // The top insert makes 6 the first row even though 7 came in first.
    QCOMPARE(model.firstImMessage().uniqueId, Q_UINT64_C(6));
}

// The SDK form is what names a message to the library (history anchor,
// revoke): however a row came in, it comes back exactly as the library wrote
// it, ids past 2^53 included.
void TestMessageModel::sdkFormComesBackWhole_data()
{
    QTest::addColumn<QString>("road");
    QTest::newRow("at the bottom") << "bottom";
    QTest::newRow("at the top") << "top";
    QTest::newRow("in a frame's batch") << "batch";
    QTest::newRow("held while scrolled up, then shown") << "held";
    QTest::newRow("held past the window, then replacing the rows") << "replace";
}

void TestMessageModel::sdkFormComesBackWhole()
{
    QFETCH(QString, road);
    // The raw map holds integers past 2^53 and at the 64-bit and 32-bit limits, escaped quotes and
    // non-ASCII text, a bool, a fraction, a null and a nested list. Each must survive unchanged
    // for the map comparisons below.
    const QVariantMap raw = QJsonDocument::fromJson(
        R"({"message_unique_id":9007199254740993,"message_seq":18446744073709551615,"message_rand":4294967295,)"
        R"("message_msg_id":"144115-\"引号\"-1","message_is_read":false,"message_priority":1.5,)"
        R"("message_unknown":null,"message_list":[1,"a",{"b":true}]})").object().toVariantMap();
    MessageModel model;
    // A row is already present, so the new one is never the only row.
    model.insertAtBottom(message(1));
    ChatMessage m = message(9);
    changeImForm(m, [&](im_sdk::Message& im) { im.raw = raw; });
    if (road == "bottom") {
        model.insertAtBottom(m);
    } else if (road == "top") {
        model.insertAtTop(m);
        QCOMPARE(model.firstImMessage().raw, raw);
    } else if (road == "batch") {
        // The message goes through appendSoon with batching on instead of a direct insert.
        model.setBatching(true);
        model.appendSoon(m);
    } else if (road == "held") {
        // While not following the bottom the message is held, and it is shown only once following
        // resumes.
        model.setFollowingBottom(false);
        model.appendSoon(m);
        model.setFollowingBottom(true);
    } else {
        // With a two-row window and four held messages, resuming shows only 9 and 10 in place of
        // the rows, so row 0 is message 9.
        model.setWindowRows(2);
        model.setFollowingBottom(false);
        for (quint64 id : {7, 8})
            model.appendSoon(message(id));
        model.appendSoon(m);
        model.appendSoon(message(10));
        model.setFollowingBottom(true);
        QCOMPARE(model.firstImMessage().raw, raw);
    }
    QCOMPARE(model.imMessageOf("9").raw, raw);
    // The msgId field is still the one message() set, apart from the id key inside raw.
    QCOMPARE(model.imMessageOf("9").msgId, QString("m9"));
}

void TestMessageModel::lookupByUniqueIdText_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("row");

    // Only the exact decimal form of an id matches. Leading zeros, a sign or a space are rejected,
    // as are empty and non-numeric text.
    QTest::newRow("first of two rows with the id") << "20" << 1;
    QTest::newRow("largest unique id") << "18446744073709551615" << 3;
    QTest::newRow("unknown") << "21" << -1;
    QTest::newRow("leading zero") << "020" << -1;
    QTest::newRow("sign") << "+20" << -1;
    QTest::newRow("blank") << " 20" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("not a number") << "abc" << -1;
}

void TestMessageModel::lookupByUniqueIdText()
{
    QFETCH(QString, id);
    QFETCH(int, row);
    MessageModel model;
    model.insertAtBottom(message(10));
    model.insertAtBottom(message(20));
    model.insertAtBottom(message(20));
    model.insertAtBottom(message(Q_UINT64_C(18446744073709551615)));
    // 5 is inserted at the top and then removed, so the index must follow a shift in both
    // directions. The rows end as 10, 20, 20 and the largest 64-bit id at rows 0 to 3.
    model.insertAtTop(message(5));
    model.removeMessageAt(0);

    QCOMPARE(model.positionOf(id), row);
    const im_sdk::Message found = model.imMessageOf(id);
    // A failed lookup gives an empty msgId.
    QCOMPARE(found.msgId, row < 0 ? QString() : model.messageAt(row).msgId);
}

void TestMessageModel::markRevokedMarksAndClearsQuotes_data()
{
    QTest::addColumn<bool>("bySelf");
    QTest::addColumn<int>("revokeType");
    // The revoke type records who revoked: 1 for the current user, 2 for someone else.
    QTest::newRow("by the current user") << true << 1;
    QTest::newRow("by someone else") << false << 2;
}

void TestMessageModel::markRevokedMarksAndClearsQuotes()
{
    QFETCH(bool, bySelf);
    QFETCH(int, revokeType);
    MessageModel model;
    model.insertAtBottom(message(1));
    model.insertAtBottom(reply(2, "1"));
    model.insertAtBottom(reply(3, "4"));
    model.insertAtBottom(reply(4, "1"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // The rows are 1, 2 quoting 1, 3 quoting 4, and 4 quoting 1.
    model.markRevoked(1, bySelf);

    QCOMPARE(changedRows(changed), (QList<int>{0, 1, 3}));
    QCOMPARE(model.data(model.index(0), MessageModel::RevokeTypeRole).toInt(), revokeType);
    // Quoting replies keep their other quote fields but get replyMsgId as an empty string, and
    // they are not revoked themselves.
    QCOMPARE(model.messageAt(1).customData.value("replyMsgId"), QVariant(QString("")));
    QCOMPARE(model.messageAt(3).customData.value("replyMsgId"), QVariant(QString("")));
    QCOMPARE(model.messageAt(1).customData.value("replyName"), QVariant("someone"));
    // Row 2 quotes 4, not 1, so it is left alone.
    QCOMPARE(model.messageAt(2).customData.value("replyMsgId"), QVariant("4"));
    QCOMPARE(model.messageAt(1).revokeType, 0);

    // The replies no longer count as quoting it.
    changed.clear();
    model.markRevoked(1, bySelf);
    QCOMPARE(changedRows(changed), QList<int>{0});
}

void TestMessageModel::attachLinkInfoAppendsCard()
{
    MessageModel model;
    model.insertAtBottom(message(1));
    model.insertAtBottom(message(2));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The card's msgId is matched against the unique-id text "2", not the row's msgId "m2".
    const QVariantMap card{{"msgId", "2"}, {"type", 3}, {"title", "A page"}};

    model.attachLinkInfo(card);
    // No row has id 3, so nothing changes and no signal is sent.
    model.attachLinkInfo({{"msgId", "3"}, {"type", 3}});

    QCOMPARE(changedRows(changed), QList<int>{1});
    const QVariantList content = model.data(model.index(1), MessageModel::ContentRole).toList();
    QCOMPARE(content.size(), 2);
    QCOMPARE(content.last().toMap(), card);
    QCOMPARE(model.messageAt(0).content.size(), 1);
}

void TestMessageModel::updateSentMessageMergesConfirmation()
{
    MessageModel model;
    model.insertAtBottom(message(1));
    // The copy keeps its send time as text, while the echo below carries it as a number; the two
    // must still match.
    model.insertAtBottom(sent(1764727140123, "mine"));
    model.insertAtBottom(message(2));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    im_sdk::Message echo;
    echo.isFromSelf = true;
    echo.sendCode = 10017;
    echo.serverTime = 1764727141;
    echo.msgId = "server-id";
    echo.uniqueId = 777;
    echo.atUsers = QStringList{"u9"};
    echo.seq = 55;
    echo.status = 3;
    echo.raw = {{"message_msg_id", "server-id"}};
    // The role the service stamped, not the one the copy claimed.
    echo.cloudCustom = {{"time", 1764727140123LL}, {"admin_identity", 2}};
    model.updateSentMessage(echo);

    // Only the copy's row changes, and it stays in place.
    QCOMPARE(changedRows(changed), QList<int>{1});
    QCOMPARE(model.data(model.index(1), MessageModel::AdminIdentityRole), QVariant(2));
    const ChatMessage& row = model.messageAt(1);
    QCOMPARE(row.sendCode, 10017);
    // timeStamp comes from the echo's serverTime, and sendCode 10017 updates the row rather than
    // removing it.
    QCOMPARE(row.timeStamp, 1764727141);
    QCOMPARE(row.msgId, QString("server-id"));
    QCOMPARE(row.msgUniqueId, Q_UINT64_C(777));
    QCOMPARE(model.imMessageOf("777").raw, echo.raw);
    QCOMPARE(row.atUser, QStringList{"u9"});
    QCOMPARE(row.msgSeq, Q_UINT64_C(55));
    QCOMPARE(row.msgStatus, 3);
    // The local time label and content are kept from the copy.
    QCOMPARE(row.time, QString("上午 09:59"));
    QCOMPARE(row.content.first().toMap().value("content"), QVariant("mine"));
    // The confirmed message can now be jumped to and taken back.
    QCOMPARE(model.positionOf("777"), 1);
    QCOMPARE(model.imMessageOf("777").msgId, QString("server-id"));
}

// The row names the message to the library as the service's answer does, not
// as the local copy did, even when the answer brings no SDK form.
void TestMessageModel::confirmationReplacesTheSdkForm()
{
    MessageModel model;
    ChatMessage copy = sent(1764727140123);
    changeImForm(copy, [&](im_sdk::Message& im) { im.raw = {{"message_msg_id", "local-id"}}; });
    model.insertAtBottom(copy);
    im_sdk::Message echo;
    echo.isFromSelf = true;
    echo.uniqueId = 778;
    echo.cloudCustom = {{"time", 1764727140123LL}};
    // updateSentMessage's result tests true when a copy matched.
    QVERIFY(model.updateSentMessage(echo));
    QCOMPARE(model.imMessageOf("778").raw, QVariantMap());
}

void TestMessageModel::updateSentMessageMatching_data()
{
    QTest::addColumn<QVariant>("echoTime");
    QTest::addColumn<int>("updatedRow");

    // "300" picks row 3, the newer of two copies, and a number matches text. Only own rows count,
    // so 500 finds none. A missing time or 0 does not match row 4's missing time.
    QTest::newRow("newest of two copies with the time") << QVariant("300") << 3;
    QTest::newRow("time as a number") << QVariant(200) << 1;
    QTest::newRow("no copy with the time") << QVariant(400) << -1;
    QTest::newRow("someone else's message with the time") << QVariant(500) << -1;
    QTest::newRow("echo without time") << QVariant() << -1;
    QTest::newRow("time 0") << QVariant(0) << -1;
}

void TestMessageModel::updateSentMessageMatching()
{
    QFETCH(QVariant, echoTime);
    QFETCH(int, updatedRow);
    MessageModel model;
    // The rows are: 0 own 300, 1 own 200, 2 someone else's with 500, 3 own 300, 4 own without any
    // time.
    model.insertAtBottom(sent(300));
    model.insertAtBottom(sent(200));
    ChatMessage others = message(5);
    changeImForm(others, [&](im_sdk::Message& im) { im.cloudCustom = {{"time", "500"}}; });
    model.insertAtBottom(others);
    model.insertAtBottom(sent(300));
    ChatMessage noTime = sent(0);
    changeImForm(noTime, [&](im_sdk::Message& im) { im.cloudCustom.clear(); });
    model.insertAtBottom(noTime);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    im_sdk::Message echo;
    echo.uniqueId = 900;
    if (echoTime.isValid())
        echo.cloudCustom = {{"time", echoTime}};
    model.updateSentMessage(echo);

    QCOMPARE(model.positionOf("900"), updatedRow);
    // A match sends exactly one dataChanged, and no match sends none.
    QCOMPARE(changed.count(), updatedRow < 0 ? 0 : 1);
}

void TestMessageModel::updateSentMessageRemovesSensitiveText()
{
    MessageModel model;
    model.insertAtBottom(message(1));
    model.insertAtBottom(sent(100, "bad words"));
    model.insertAtBottom(message(2));
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    im_sdk::Message echo;
    echo.sendCode = 10103;
    echo.cloudCustom = {{"time", "100"}};
    model.updateSentMessage(echo);

    // 10103 removes the matched copy at row 1 and announces that row, and message 2 moves up to
    // row 1.
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().at(1).toInt(), 1);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.positionOf("2"), 1);
    // Nothing left to match a second rejection.
    model.updateSentMessage(echo);
    QCOMPARE(model.rowCount(), 2);
}

void TestMessageModel::imagePreviewNavigation_data()
{
    QTest::addColumn<QString>("fromMsg");
    QTest::addColumn<int>("fromIndex");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("toMsg");
    QTest::addColumn<int>("toIndex");

    // Rows: 10 (2 images), 20 (1 image, revoked), 30 (text), 40 (3 images),
    // 50 (text).
    QTest::newRow("next within message") << "10" << 0 << 1 << "10" << 1;
    // From the last image of 10, next skips 20, which is revoked, and 30, which has no images, to
    // reach 40's first image.
    QTest::newRow("next skips revoked and text") << "10" << 1 << 1 << "40" << 0;
    QTest::newRow("next after last image") << "40" << 2 << 1 << "-1" << -1;
    QTest::newRow("previous within message") << "40" << 2 << -1 << "40" << 1;
    QTest::newRow("previous skips text and revoked") << "40" << 0 << -1 << "10" << 1;
    QTest::newRow("previous before first image") << "10" << 0 << -1 << "-1" << -1;
    QTest::newRow("unknown message") << "99" << 0 << 1 << "-1" << -1;
    // Direction 0 yields the same not-found map as running off either end.
    QTest::newRow("other direction") << "10" << 0 << 0 << "-1" << -1;
}

void TestMessageModel::imagePreviewNavigation()
{
    QFETCH(QString, fromMsg);
    QFETCH(int, fromIndex);
    QFETCH(int, direction);
    QFETCH(QString, toMsg);
    QFETCH(int, toIndex);

    MessageModel model;
    model.insertAtBottom(withImages(10, 2));
    model.insertAtBottom(withImages(20, 1));
    model.insertAtBottom(message(30));
    model.insertAtBottom(withImages(40, 3));
    model.insertAtBottom(message(50));
    // Revoking 20 makes its image skipped in both directions.
    model.markRevoked(20, false);

    // Not found gives the map {msgId: -1} alone; otherwise the map holds msgId, imgIndex and the
    // large preview URL as img.
    const QVariantMap info = model.imagePreviewInfo(fromMsg, fromIndex, direction);
    if (toMsg == "-1") {
        QCOMPARE(info, (QVariantMap{{"msgId", -1}}));
        return;
    }
    QCOMPARE(info.value("msgId").toString(), toMsg);
    QCOMPARE(info.value("imgIndex").toInt(), toIndex);
    QCOMPARE(info.value("img").toString(), QStringLiteral("https://img/%1/%2-large.png").arg(toMsg).arg(toIndex));
}

// Runs with a QCoreApplication, since no widgets are needed.
QTEST_GUILESS_MAIN(TestMessageModel)
#include "tst_message_model.moc"
