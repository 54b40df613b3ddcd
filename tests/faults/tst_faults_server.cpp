// Faults of the servers on the real local stack, with two members' rooms in
// processes of their own: the IM server killed or stopped during a burst
// from both sides, and the platform service restarted during moderation and
// link-card requests.
#include "faults_fixture.h"

#include <QTest>

#include <functional>

namespace {

const QString kViewerUid = QStringLiteral("100003");

bool fullSuite()
{
    return qEnvironmentVariableIntValue("VELMO_FAULTS_FULL") == 1;
}

} // namespace

class TestServerFaults : public FaultsFixture
{
    Q_OBJECT

private:
    // Both members send count messages each, one every intervalMs; fault()
    // runs once, after `faultAfter` of them.
    void burst(const QString& tag, int count, int intervalMs, int faultAfter, const std::function<void()>& fault,
               QStringList* viewerTexts, QStringList* moderatorTexts)
    {
        for (int i = 0; i < count; ++i) {
            if (i == faultAfter)
                fault();
            const QString v = QString("%1-v-%2").arg(tag).arg(i, 3, 10, QChar('0'));
            const QString m = QString("%1-m-%2").arg(tag).arg(i, 3, 10, QChar('0'));
            viewer.command({{"cmd", "send"}, {"text", v}});
            moderator.command({{"cmd", "send"}, {"text", m}});
            viewerTexts->append(v);
            moderatorTexts->append(m);
            QTest::qWait(intervalMs);
        }
    }

    // The live-room card parts of the row whose first line is `text`.
    static int cardsOf(const QJsonArray& rows, const QString& text)
    {
        int cards = 0;
        for (const QJsonValue& v : rows) {
            const QJsonObject row = v.toObject();
            if (row.value("FirstLineMsg").toString() != text)
                continue;
            for (const QJsonValue& part : row.value("Content").toArray())
                cards += part.toObject().contains("roomId");
        }
        return cards;
    }

private slots:
    void killServerDuringBurst()
    {
        QStringList v, m;
        burst("kill", 100, 40, 35, [this] {
            QVERIFY(stack.server->killHard());
            QTest::qWait(1000);
            QVERIFY2(stack.server->restart(), qPrintable(stack.server->errorString()));
        }, &v, &m);
        settleAndCheck("kill -9 during a burst of 200", "kill-v-", v, "kill-m-", m);
    }

    void stopServerDuringBurst()
    {
        const int stopSeconds = fullSuite() ? 40 : 8;
        QStringList v, m;
        burst("stop", 40, 50, 15, [&] {
            QVERIFY(stack.server->pause());
            // Both keep sending while the server does not answer.
            for (int i = 0; i < 10; ++i) {
                const QString tv = QString("stop-v-x%1").arg(i), tm = QString("stop-m-x%1").arg(i);
                viewer.command({{"cmd", "send"}, {"text", tv}});
                moderator.command({{"cmd", "send"}, {"text", tm}});
                v.append(tv);
                m.append(tm);
                QTest::qWait(stopSeconds * 100);
            }
            QVERIFY(stack.server->resume());
        }, &v, &m);
        settleAndCheck(qPrintable(QString("SIGSTOP %1 s during a burst").arg(stopSeconds)), "stop-v-", v, "stop-m-", m);
    }

    // Moderation requests (lifting a mute that is not there) and link-card
    // requests while the platform service restarts: each ends in exactly one
    // outcome (a moderation request reports once; a card that found the
    // service away is asked for again, so every card is shown once at both
    // members), and the rooms carry on.
    void platformServiceRestartsDuringModeration()
    {
        const int kRequests = 12;
        const QString link = QStringLiteral("https://live.velmo.localhost/%1");
        // A card asked for as the service goes, and two once it is back.
        const QString cardBefore = QString("card-a %1").arg(link.arg(8001));
        const QStringList cardsAfter{QString("card-b %1").arg(link.arg(8002)),
                                     QString("card-c %1").arg(link.arg(8003))};
        const int from = moderator.eventCount();
        for (int i = 0; i < kRequests; ++i) {
            if (i == kRequests / 2 - 1)
                moderator.command({{"cmd", "send"}, {"text", cardBefore}});
            if (i == kRequests / 2)
                QVERIFY(stack.restartService());
            moderator.command({{"cmd", "mute"}, {"uid", kViewerUid}, {"duration", "0"}});
            QTest::qWait(30);
        }
        for (const QString& text : cardsAfter)
            moderator.command({{"cmd", "send"}, {"text", text}});
        for (HarnessProcess* member : {&viewer, &moderator}) {
            for (const QString& text : cardsAfter)
                QTRY_COMPARE_WITH_TIMEOUT(cardsOf(rowsOf(*member), text), 1, 30000);
        }
        auto outcomes = [&] {
            QStringList seen; // type/code of each outcome
            for (int i = from; i < moderator.events.size(); ++i) {
                const QJsonObject e = moderator.events.at(i);
                if (e.value("event").toString() == "noticeRequestFinished")
                    seen.append(QString("%1/%2").arg(e.value("type").toInt()).arg(e.value("code").toInt()));
            }
            return seen;
        };
        QTRY_COMPARE_WITH_TIMEOUT(outcomes().size(), kRequests, 60000);
        for (HarnessProcess* member : {&viewer, &moderator})
            QTRY_COMPARE_WITH_TIMEOUT(cardsOf(rowsOf(*member), cardBefore), 1, 30000);
        QTest::qWait(3000);
        const int cardBeforeViewer = cardsOf(rowsOf(viewer), cardBefore);
        const int cardBeforeModerator = cardsOf(rowsOf(moderator), cardBefore);
        qInfo("platform service restarted during %d moderation requests: outcomes (type/code) %s; "
              "card asked for at the restart shown %d/%d times (viewer/moderator), the two after it once each",
              kRequests, qPrintable(outcomes().join(' ')), cardBeforeViewer, cardBeforeModerator);
        QCOMPARE(outcomes().size(), kRequests);
        QCOMPARE(cardBeforeViewer, 1);
        QCOMPARE(cardBeforeModerator, 1);
        for (HarnessProcess* member : {&viewer, &moderator}) {
            for (const QString& text : cardsAfter)
                QCOMPARE(cardsOf(rowsOf(*member), text), 1);
        }
        checkRecovered();
    }
};

QTEST_GUILESS_MAIN(TestServerFaults)
#include "tst_faults_server.moc"
