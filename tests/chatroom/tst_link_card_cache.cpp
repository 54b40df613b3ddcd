// The link-card cache under a burst of distinct links: it stays within its
// bound while every card is fresh, and a link asked for past the bound still
// gets its card.
#include "chatroom/link_card_cache.h"

#include <QTest>

namespace {

const qint64 kNow = 1000000;

QString linkKey(int n)
{
    return QStringLiteral("4\nhttps://site.test/page/%1").arg(n);
}

QVariantMap cardOf(const QString& msgId, int n)
{
    return {{"msgId", msgId}, {"type", 4}, {"url", QStringLiteral("https://site.test/page/%1").arg(n)}};
}

} // namespace

class TestLinkCardCache : public QObject
{
    Q_OBJECT

private slots:
    void freshCardsOfABurstStayWithinTheBound()
    {
        LinkCardCache cache(60000, 20000, 8);
        for (int n = 0; n < 100; ++n) {
            const QString msgId = QString::number(n);
            QVariantMap card;
            QCOMPARE(cache.lookUp(linkKey(n), msgId, kNow + n, card), LinkCardCache::Step::Fetch);
            QCOMPARE(cache.resolve(cardOf(msgId, n), kNow + n).size(), 1);
        }
        QCOMPARE(cache.size(), 8);
        // The newest cards are the ones kept.
        QVariantMap card;
        QCOMPARE(cache.lookUp(linkKey(99), "reuse", kNow + 200, card), LinkCardCache::Step::Ready);
        QCOMPARE(card.value("msgId").toString(), QString("reuse"));
        QCOMPARE(cache.lookUp(linkKey(0), "again", kNow + 200, card), LinkCardCache::Step::Fetch);
    }

    void requestsPastTheBoundAreNotRememberedButAnswered()
    {
        LinkCardCache cache(60000, 20000, 4);
        QVariantMap card;
        for (int n = 0; n < 4; ++n)
            QCOMPARE(cache.lookUp(linkKey(n), QString::number(n), kNow, card), LinkCardCache::Step::Fetch);
        // Every entry is a request on its way: none may go, or its waiters
        // would never get a card.
        QCOMPARE(cache.lookUp(linkKey(9), "9", kNow, card), LinkCardCache::Step::Fetch);
        QCOMPARE(cache.size(), 4);
        const QList<QVariantMap> cards = cache.resolve(cardOf("9", 9), kNow);
        QCOMPARE(cards.size(), 1);
        QCOMPARE(cards.first().value("msgId").toString(), QString("9"));
        // A message waiting for a link still on its way gets it.
        QCOMPARE(cache.lookUp(linkKey(0), "0b", kNow + 1, card), LinkCardCache::Step::Wait);
        const QList<QVariantMap> resolved = cache.resolve(cardOf("0", 0), kNow + 2);
        QCOMPARE(resolved.size(), 2);
        QCOMPARE(resolved.at(1).value("msgId").toString(), QString("0b"));
    }
};

QTEST_GUILESS_MAIN(TestLinkCardCache)
#include "tst_link_card_cache.moc"
