// The video relay's reading of a request head: only GET and HEAD, and only
// one plain byte range goes on to the origin.
#include <relay_request_head.h>

#include <QTest>

namespace {

// A literal with the NUL bytes inside it.
template <size_t N>
QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, int(N - 1));
}

} // namespace

class TestRelayRequestHead : public QObject
{
    Q_OBJECT
private slots:
    void rangePassedOn_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("range");
        QTest::newRow("plain range") << QByteArray("GET /t HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=100-199\r")
                                     << QByteArray("bytes=100-199");
        QTest::newRow("open range") << QByteArray("GET /t HTTP/1.1\r\nrange: bytes=100-\r") << QByteArray("bytes=100-");
        QTest::newRow("several ranges") << QByteArray("GET /t HTTP/1.1\r\nRange: bytes=0-1,5-9\r") << QByteArray();
        QTest::newRow("empty range") << QByteArray("GET /t HTTP/1.1\r\nRange: bytes=-\r") << QByteArray();
        // A NUL once ended the check early: what followed it, a carriage
        // return and a header line of its own, went on to the origin.
        QTest::newRow("NUL, then a header of its own")
            << bytes("GET /t HTTP/1.1\r\nRange: bytes=1-\0\rX-Injected: 1\r") << QByteArray();
        QTest::newRow("NUL after the range") << bytes("GET /t HTTP/1.1\r\nRange: bytes=1-2\0\r") << QByteArray();
    }
    void rangePassedOn()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, range);
        const RelayRequestHead parsed = RelayRequestHead::parse(head);
        QCOMPARE(parsed.refusal, 0);
        QCOMPARE(parsed.path, QByteArray("/t"));
        QCOMPARE(parsed.range, range);
    }

    void methodsAndRequestLine_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<bool>("headOnly");
        QTest::newRow("GET") << QByteArray("GET /t HTTP/1.1") << 0 << false;
        QTest::newRow("HEAD") << QByteArray("HEAD /t HTTP/1.0") << 0 << true;
        QTest::newRow("POST") << QByteArray("POST /t HTTP/1.1") << 405 << false;
        QTest::newRow("no version") << QByteArray("GET /t") << 400 << false;
        QTest::newRow("HTTP/2") << QByteArray("GET /t HTTP/2") << 400 << false;
        QTest::newRow("empty") << QByteArray() << 400 << false;
    }
    void methodsAndRequestLine()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, refusal);
        QFETCH(bool, headOnly);
        const RelayRequestHead parsed = RelayRequestHead::parse(head);
        QCOMPARE(parsed.refusal, refusal);
        QCOMPARE(parsed.headOnly, headOnly);
    }
};

QTEST_GUILESS_MAIN(TestRelayRequestHead)
#include "tst_relay_request_head.moc"
