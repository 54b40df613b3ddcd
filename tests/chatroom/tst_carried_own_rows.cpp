// The user's own rows put back among a rejoin gap's messages when the rows
// from before the gap give way: where each one comes.
#include "chatroom/carried_own_rows.h"
#include "im/packed_message.h"

#include <QTest>

namespace {

// "name:seq" an answered row, "name:0@time" one not answered yet, sent
// with that "time" value.
ChatMessage ownRow(const QString& spec)
{
    const QStringList nameAndPlace = spec.split(':');
    const QStringList seqAndTime = nameAndPlace.value(1).split('@');
    im_sdk::Message msg;
    msg.isFromSelf = true;
    msg.seq = seqAndTime.value(0).toULongLong();
    msg.uniqueId = msg.seq;
    if (seqAndTime.size() > 1)
        msg.cloudCustom.insert(QStringLiteral("time"), seqAndTime.value(1).toLongLong());
    ChatMessage row;
    row.isSelf = true;
    row.msgSeq = msg.seq;
    row.msgUniqueId = msg.uniqueId;
    row.firstLineMsg = nameAndPlace.value(0);
    row.imForm = im_sdk::PackedMessage(msg);
    return row;
}

// "seq" someone else's message, "seq@time" the gap's copy of an own send;
// "x" before "seq@time": someone else's message carrying that "time".
im_sdk::Message missedMessage(QString spec)
{
    im_sdk::Message msg;
    msg.isFromSelf = !spec.startsWith('x');
    spec.remove('x');
    const QStringList seqAndTime = spec.split('@');
    msg.seq = seqAndTime.value(0).toULongLong();
    msg.uniqueId = msg.seq;
    if (seqAndTime.size() > 1)
        msg.cloudCustom.insert(QStringLiteral("time"), seqAndTime.value(1).toLongLong());
    else
        msg.isFromSelf = false;
    return msg;
}

} // namespace

class TestCarriedOwnRows : public QObject {
    Q_OBJECT

private slots:
    void ownRowsComeInTheirArchivePlace_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("missed");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("an answered row comes between the older and the newer")
            << QStringList{"A:405"} << QStringList{"401", "406"} << QStringList{"m401", "A", "m406"};
        // The room shows the row and skips the copy, which names a row it has.
        QTest::newRow("an answered row a page brought too comes just before its copy")
            << QStringList{"A:405"} << QStringList{"404", "405@7", "406"}
            << QStringList{"m404", "A", "m405", "m406"};
        // The copy then answers the row instead of making one.
        QTest::newRow("an unanswered row a page brought takes its copy's place")
            << QStringList{"B:0@7"} << QStringList{"404", "405@7", "406"}
            << QStringList{"m404", "B", "m405", "m406"};
        QTest::newRow("an unanswered row no page brought comes after every other")
            << QStringList{"B:0@7", "A:410"} << QStringList{"404", "406"} << QStringList{"m404", "m406", "A", "B"};
        QTest::newRow("someone else's message with the same time answers nothing")
            << QStringList{"B:0@7"} << QStringList{"404", "x405@7"} << QStringList{"m404", "m405", "B"};
        QTest::newRow("rows out of archive order are put in order")
            << QStringList{"A:412", "C:405"} << QStringList{"401"} << QStringList{"m401", "C", "A"};
        QTest::newRow("unanswered rows keep their order")
            << QStringList{"B1:0@7", "B2:0@8"} << QStringList{} << QStringList{"B1", "B2"};
    }

    void ownRowsComeInTheirArchivePlace()
    {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, missed);
        QFETCH(QStringList, shown);
        std::deque<ChatMessage> ownRows;
        for (const QString& spec : rows)
            ownRows.push_back(ownRow(spec));
        QList<im_sdk::Message> gap;
        for (const QString& spec : missed)
            gap.append(missedMessage(spec));

        CarriedOwnRows carried(std::move(ownRows), gap);
        QStringList order;
        for (const im_sdk::Message& msg : gap) {
            for (const ChatMessage& row : carried.takeUpTo(msg))
                order << row.firstLineMsg;
            order << QStringLiteral("m%1").arg(msg.seq);
        }
        for (const ChatMessage& row : carried.takeRest())
            order << row.firstLineMsg;
        QCOMPARE(order, shown);
    }
};

QTEST_MAIN(TestCarriedOwnRows)
#include "tst_carried_own_rows.moc"
