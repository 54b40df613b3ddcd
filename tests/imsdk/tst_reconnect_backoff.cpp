#include "busy_refusal.h"
#include "reconnect_backoff.h"

#include <QDomDocument>
#include <QTest>

#include <algorithm>
#include <vector>

namespace {

const int kMembers = 2000;

// The first wait of each member of a node that just died, every member with
// its own seed, as every client process seeds its own.
std::vector<int> firstWaits(const ReconnectBackoff::Settings& settings)
{
    std::vector<int> waits;
    for (int member = 0; member < kMembers; ++member) {
        ReconnectBackoff backoff(quint32(member) * 7919u + 1u);
        backoff.setSettings(settings);
        backoff.connected(0);
        backoff.lost(5000);
        waits.push_back(backoff.nextDelayMs());
    }
    return waits;
}

QDomElement streamError(const QString& xml)
{
    static QDomDocument doc;
    doc.setContent(QStringLiteral("<stream:error xmlns:stream='http://etherx.jabber.org/streams'>%1</stream:error>")
                       .arg(xml),
                   true);
    return doc.documentElement();
}

} // namespace

class TestReconnectBackoff : public QObject
{
    Q_OBJECT

private slots:
    // The members of a dead node come back over the first few seconds, not
    // in the same moment: no second of the window gets much more than its
    // share, and the window is used from its start to its end.
    void firstTryIsSpreadOverAFewSeconds()
    {
        const ReconnectBackoff::Settings settings;
        const std::vector<int> waits = firstWaits(settings);
        const auto [low, high] = std::minmax_element(waits.begin(), waits.end());
        QVERIFY(*low >= settings.floorMs);
        QVERIFY(*high <= settings.firstSpreadMs);
        QVERIFY2(*low < settings.floorMs + 100 && *high > settings.firstSpreadMs - 100,
                 qPrintable(QString("waits from %1 to %2 ms").arg(*low).arg(*high)));
        const int buckets = 10;
        const double width = double(settings.firstSpreadMs - settings.floorMs) / buckets;
        std::vector<int> perBucket(buckets, 0);
        for (int wait : waits)
            ++perBucket[std::min(buckets - 1, int((wait - settings.floorMs) / width))];
        const int fairShare = kMembers / buckets;
        for (int i = 0; i < buckets; ++i)
            QVERIFY2(perBucket[i] > fairShare / 2 && perBucket[i] < fairShare * 3 / 2,
                     qPrintable(QString("bucket %1 holds %2 of %3").arg(i).arg(perBucket[i]).arg(kMembers)));
    }

    // Each failed round doubles the window the wait is drawn from, up to the
    // cap, and never beyond it however long the server stays away.
    void windowsDoubleUpToTheCap()
    {
        ReconnectBackoff::Settings settings;
        settings.firstSpreadMs = 1000;
        settings.capMs = 8000;
        int largestAtCap = 0;
        for (quint32 seed = 1; seed <= 200; ++seed) {
            ReconnectBackoff backoff(seed);
            backoff.setSettings(settings);
            for (int round = 0; round < 30; ++round) {
                const int wait = backoff.nextDelayMs();
                const qint64 window = std::min<qint64>(qint64(settings.firstSpreadMs) << round, settings.capMs);
                QVERIFY2(wait >= settings.floorMs && wait <= window,
                         qPrintable(QString("round %1: %2 ms, window %3").arg(round).arg(wait).arg(window)));
                if (round >= 3)
                    largestAtCap = std::max(largestAtCap, wait);
            }
            QCOMPARE(backoff.rounds(), 30);
        }
        // The cap is reached, not just stayed under.
        QVERIFY(largestAtCap > settings.capMs * 9 / 10);
    }

    void roundsReset_data()
    {
        QTest::addColumn<qint64>("upForMs");
        QTest::addColumn<bool>("reset");
        QTest::newRow("a connection that stayed up resets the back-off") << qint64(60000) << true;
        QTest::newRow("one that dropped again at once does not") << qint64(2000) << false;
    }

    // After a stable session the next loss starts from the first window
    // again; a node that accepts and drops at once is backed off from.
    void roundsReset()
    {
        QFETCH(qint64, upForMs);
        QFETCH(bool, reset);
        ReconnectBackoff backoff(42);
        for (int round = 0; round < 5; ++round)
            backoff.nextDelayMs();
        backoff.connected(100000);
        backoff.lost(100000 + upForMs);
        QCOMPARE(backoff.rounds(), reset ? 0 : 5);
    }

    // A busy server is waited out for the time it names, then a random part
    // that widens with each refusal in a row; the rounds do not grow, and a
    // wait beyond the bound is cut to it.
    void busyServerIsWaitedOut()
    {
        ReconnectBackoff::Settings settings;
        settings.firstSpreadMs = 2000;
        settings.maxBusyWaitMs = 60000;
        int widestSecond = 0;
        for (quint32 seed = 1; seed <= 200; ++seed) {
            ReconnectBackoff backoff(seed);
            backoff.setSettings(settings);
            backoff.busy(5);
            const int first = backoff.nextDelayMs();
            QVERIFY2(first >= 5000 && first <= 5000 + settings.firstSpreadMs, qPrintable(QString::number(first)));
            backoff.busy(5);
            const int second = backoff.nextDelayMs();
            QVERIFY2(second >= 5000 && second <= 5000 + 2 * settings.firstSpreadMs, qPrintable(QString::number(second)));
            widestSecond = std::max(widestSecond, second);
            QCOMPARE(backoff.rounds(), 0);
            QCOMPARE(backoff.busyAnswers(), 2);
            backoff.busy(100000);
            const int bounded = backoff.nextDelayMs();
            QVERIFY(bounded >= settings.maxBusyWaitMs);
            QVERIFY(bounded <= settings.maxBusyWaitMs + settings.capMs);
            // The refusals end with a connection.
            backoff.connected(0);
            QCOMPARE(backoff.busyAnswers(), 0);
        }
        QVERIFY(widestSecond > 5000 + settings.firstSpreadMs);
    }

    void busyRefusals_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("seconds"); // -1: not a busy refusal
        const QString streams = QStringLiteral("xmlns='urn:ietf:params:xml:ns:xmpp-streams'");
        QTest::newRow("resource-constraint with a retry time")
            << QString("<resource-constraint %1/><text %1>too many logins in progress, retry in 4 s</text>").arg(streams)
            << 4;
        QTest::newRow("policy-violation, retry after seconds")
            << QString("<policy-violation %1/><text %1>Retry after 12 seconds</text>").arg(streams) << 12;
        QTest::newRow("policy-violation without a time is another fault")
            << QString("<policy-violation %1/><text %1>Too many unacked stanzas</text>").arg(streams) << -1;
        QTest::newRow("another condition with a time")
            << QString("<conflict %1/><text %1>retry in 4 s</text>").arg(streams) << -1;
        QTest::newRow("a time beyond a day")
            << QString("<resource-constraint %1/><text %1>retry in 999999 s</text>").arg(streams) << -1;
        QTest::newRow("the condition in another namespace")
            << QString("<resource-constraint xmlns='urn:example'/><text %1>retry in 4 s</text>").arg(streams) << -1;
    }

    void busyRefusals()
    {
        QFETCH(QString, error);
        QFETCH(int, seconds);
        const auto refusal = BusyRefusal::of(streamError(error));
        QCOMPARE(refusal.has_value(), seconds >= 0);
        if (refusal)
            QCOMPARE(refusal->retrySeconds, seconds);
    }
};

QTEST_GUILESS_MAIN(TestReconnectBackoff)
#include "tst_reconnect_backoff.moc"
