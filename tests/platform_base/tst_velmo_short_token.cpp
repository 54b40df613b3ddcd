/*
 * Checks the VelmoShortToken singleton. set() stores a map, and isValid() requires a non-empty
 * token and an expiry in seconds that is still in the future. The expiry may be given as an
 * integer, text or a double. The accessors must read uid and expiry from the stored map and keep
 * unknown keys, clear() must empty it, and set() must log the uid but never the token text. The
 * instance is shared, so each test sets it afresh.
 */
#include <velmoclient/velmo_short_token.h>
#include <vllog2/vllog2.h>

#include <QtTest>

class TestVelmoShortToken : public QObject {
    Q_OBJECT
private slots:
    void validity_data();
    void validity();
    void accessorsAndClear();
    void tokenNeverReachesTheLog();
};

void TestVelmoShortToken::validity_data()
{
    // now is taken once while the rows are built. The margins of one minute or one hour stay far
    // from the boundary, while now - 1 is already past.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<bool>("valid");

    QTest::newRow("future expiry") << QVariantMap{{"token", "t1"}, {"uid", "7"}, {"expire", now + 3600}} << true;
    QTest::newRow("expiry as text") << QVariantMap{{"token", "t1"}, {"expire", QString::number(now + 60)}} << true;
    QTest::newRow("expiry as double") << QVariantMap{{"token", "t1"}, {"expire", double(now + 60)}} << true;
    QTest::newRow("empty token") << QVariantMap{{"token", ""}, {"expire", now + 3600}} << false;
    QTest::newRow("no token") << QVariantMap{{"expire", now + 3600}} << false;
    QTest::newRow("no expiry") << QVariantMap{{"token", "t1"}} << false;
    QTest::newRow("past expiry") << QVariantMap{{"token", "t1"}, {"expire", now - 1}} << false;
    QTest::newRow("expiry not a number") << QVariantMap{{"token", "t1"}, {"expire", "soon"}} << false;
    QTest::newRow("empty map") << QVariantMap{} << false;
}

void TestVelmoShortToken::validity()
{
    QFETCH(QVariantMap, map);
    QFETCH(bool, valid);
    VelmoShortToken::instance()->set(map);
    QCOMPARE(VelmoShortToken::instance()->isValid(), valid);
}

void TestVelmoShortToken::accessorsAndClear()
{
    VelmoShortToken* token = VelmoShortToken::instance();
    // A uid given as a 64-bit integer must come back as its decimal text, and expire must return
    // the same 64-bit value.
    token->set({{"token", "abc"}, {"uid", 123456789012LL}, {"expire", 4102444800LL}, {"extra", 1}});
    QCOMPARE(token->getToken(), QString("abc"));
    QCOMPARE(token->uid(), QString("123456789012"));
    QCOMPARE(token->expire(), 4102444800LL);
    QCOMPARE(token->map().value("extra").toInt(), 1);
    token->clear();
    QVERIFY(!token->isValid());
    QVERIFY(token->getToken().isEmpty());
    // After clear(), expire() reports 0.
    QCOMPARE(token->expire(), 0LL);
}

void TestVelmoShortToken::tokenNeverReachesTheLog()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Logging goes to a temporary directory, and old files are never removed. The file is read
    // right after set() with no flush call, so the line must already be in it.
    QVERIFY(vl::InitVLLog("/opt/velmo/TokenTest", dir.path().toLocal8Bit().constData(), false, vl::LogNeverOverdure));
    const qint64 expire = QDateTime::currentSecsSinceEpoch() + 600;
    VelmoShortToken::instance()->set({{"token", "s3cr3t-token-value"}, {"uid", "uid-4242"}, {"expire", expire}});

    QFile log(vl::CurrentInfoLogFile());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY2(text.contains("uid-4242"), text.constData());
    // Only part of the token is searched for, so even a partly logged token fails the test.
    QVERIFY(!text.contains("s3cr3t"));
}

QTEST_GUILESS_MAIN(TestVelmoShortToken)
#include "tst_velmo_short_token.moc"
