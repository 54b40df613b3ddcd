// How much of a group's archive the IM library keeps: past its bound the
// oldest messages go, coverage shrinks so that a later request reads the
// server again, and take-backs stay as long as their place is covered.
#include "room_archive.h"

#include <QTest>

namespace {

const QString kSender = QStringLiteral("100002");

ArchivedMessage messageWithId(quint64 id)
{
    ArchivedMessage m;
    m.id = id;
    m.sender = kSender;
    m.msgId = QStringLiteral("m%1").arg(id);
    return m;
}

QList<quint64> idsOf(const QList<ArchivedMessage>& list)
{
    QList<quint64> out;
    for (const ArchivedMessage& m : list)
        out.append(m.id);
    return out;
}

} // namespace

class TestRoomArchive : public QObject
{
    Q_OBJECT

private slots:
    void keepsTheNewestAndShrinksCoverage()
    {
        RoomArchive archive(3);
        for (quint64 id = 1; id <= 3; ++id)
            archive.add(messageWithId(id));
        archive.extendCoverage(1, true);
        QVERIFY(archive.isComplete());

        for (quint64 id = 4; id <= 6; ++id)
            archive.add(messageWithId(id));
        QCOMPARE(archive.size(), 3);
        QCOMPARE(idsOf(archive.below(0, false, 10)), (QList<quint64>{6, 5, 4}));
        QVERIFY(!archive.find(3));
        // What was forgotten is no longer covered: it is read again.
        QVERIFY(!archive.isComplete());
        QVERIFY(!archive.covers(3));
        QVERIFY(archive.covers(4));
        QCOMPARE(archive.oldestCovered(), quint64(4));
    }

    void aFloodOfLiveMessagesStaysWithinTheBound()
    {
        RoomArchive archive;
        for (quint64 id = 1; id <= quint64(RoomArchive::kDefaultMaxMessages) * 3; ++id)
            archive.add(messageWithId(id));
        QCOMPARE(archive.size(), RoomArchive::kDefaultMaxMessages);
    }

    void takeBacksGoOnlyWithTheirPlace()
    {
        const QStringList trusted;
        RoomArchive archive(3);
        archive.add(messageWithId(10));
        archive.addRetraction(10, kSender, 11);
        archive.add(messageWithId(20));
        archive.addRetraction(20, kSender, 40);
        QCOMPARE(archive.retractionCount(), 2);

        for (quint64 id : {30, 40, 50})
            archive.add(messageWithId(id));
        // Kept: 30, 40, 50. The take-back at 11 lies below them and comes
        // back with a read of that range; the one at 40 would not, so it stays
        // and still applies when its target (20) is read again.
        QCOMPARE(archive.retractionCount(), 1);
        QVERIFY(archive.isRevoked(messageWithId(20), trusted, 600));
        QVERIFY(!archive.isRevoked(messageWithId(10), trusted, 600));
    }
};

QTEST_GUILESS_MAIN(TestRoomArchive)
#include "tst_room_archive.moc"
