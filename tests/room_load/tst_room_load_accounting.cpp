/*
 * Checks the accounting behind the room load run. DeliveryLedger is told, per message, which
 * members were in the room at the send, then takes each receipt with its latency and sums
 * expected, delivered, lost, doubled and extra receipts plus latency ranks.
 * DeliveryLedger::percentile turns a list of latencies into one rank, and StanzaSplitter cuts an
 * XML stream into its top-level stanzas however the bytes are split across reads. The ledger and
 * splitter are used in sequence: sent before received, feed before next, reset on a stream
 * restart.
 */
#include "delivery_ledger.h"
#include "stanza_splitter.h"

#include <QtTest>

#include <string>
#include <vector>

// Lets QTest data tables carry std::vector<uint32_t> columns.
Q_DECLARE_METATYPE(std::vector<uint32_t>)

class RoomLoadAccountingTest : public QObject {
    Q_OBJECT

private slots:
    void ledgerCountsLostDoubledAndExtra();
    void ledgerIgnoresUnknownMessages();
    void percentile_data();
    void percentile();
    void splitterCutsStanzasAcrossReads();
    void splitterRestartsAndSeesTheEnd();
};

void RoomLoadAccountingTest::ledgerCountsLostDoubledAndExtra()
{
    // The argument is the member count; members 0 to 3.
    DeliveryLedger ledger(4);
    // Members 0-2 in the room when message 0 leaves; 3 joins later.
    ledger.sent(0, {true, true, true, false});
    // Message 1 expects all four, so expected is 3 + 4 = 7.
    ledger.sent(1, {true, true, true, true});
    // Arguments are message, member and latency; the summary's latency figures come from this
    // third value.
    ledger.received(0, 0, 10);
    ledger.received(0, 1, 20);
    ledger.received(0, 1, 25); // again: doubled
    ledger.received(0, 3, 30); // not in the room at the send: extra
    // Member 2 never gets message 0: lost.
    for (int m = 0; m < 4; ++m)
        ledger.received(1, m, uint32_t(100 + m));
    // Member 2 still lacks message 0, so the ledger is not complete.
    QVERIFY(!ledger.complete());

    const DeliveryLedger::Summary s = ledger.summary();
    QCOMPARE(s.messages, int64_t(2));
    QCOMPARE(s.expected, int64_t(7));
    // Delivered counts first receipts of expected pairs: members 0 and 1 for message 0, all four
    // for message 1, giving 6; lost is 7 - 6 = 1.
    QCOMPARE(s.delivered, int64_t(6));
    QCOMPARE(s.lost, int64_t(1));
    QCOMPARE(s.duplicated, int64_t(1));
    QCOMPARE(s.unexpected, int64_t(1));
    // Latencies of first receipts only: 10 20 100 101 102 103.
    QCOMPARE(s.p50Us, 100u);
    // The rows below expect the ceil(p·n)-th smallest value: p50 of six latencies is the 3rd, 100.
    QCOMPARE(s.maxUs, 103u);

    // The late receipt fills the last expected pair, so lost drops to 0 and its 500 becomes the
    // maximum.
    ledger.received(0, 2, 500);
    QVERIFY(ledger.complete());
    QCOMPARE(ledger.summary().lost, int64_t(0));
    QCOMPARE(ledger.summary().maxUs, 500u);
}

void RoomLoadAccountingTest::ledgerIgnoresUnknownMessages()
{
    DeliveryLedger ledger(2);
    // Only message 1 is sent, so receipts for message 0 and message 7 find no record and count
    // nowhere.
    ledger.sent(1, {true, true}); // message 0 never left (its talker was gone)
    ledger.received(0, 0, 5);
    ledger.received(7, 0, 5);
    // Member 5 is outside the two members, so this receipt is not counted as extra either.
    ledger.received(1, 5, 5); // no such member
    const DeliveryLedger::Summary s = ledger.summary();
    QCOMPARE(s.messages, int64_t(1));
    QCOMPARE(s.delivered, int64_t(0));
    // Both members of message 1 never got it: lost is 2.
    QCOMPARE(s.lost, int64_t(2));
    QCOMPARE(s.unexpected, int64_t(0));
}

void RoomLoadAccountingTest::percentile_data()
{
    QTest::addColumn<std::vector<uint32_t>>("values");
    QTest::addColumn<double>("p");
    QTest::addColumn<uint32_t>("expected");
    // Built in descending order, so percentile must sort before it ranks.
    std::vector<uint32_t> hundred;
    for (uint32_t v = 100; v >= 1; --v)
        hundred.push_back(v);
    QTest::newRow("p50 of 1..100") << hundred << 0.50 << 50u;
    QTest::newRow("p99 of 1..100") << hundred << 0.99 << 99u;
    QTest::newRow("p100 is the maximum") << hundred << 1.0 << 100u;
    QTest::newRow("one slow of a hundred shows at p99 only")
        << [] { std::vector<uint32_t> v(99, 10); v.push_back(5000); return v; }() << 0.99 << 10u;
    QTest::newRow("two slow of a hundred show at p99")
        << [] { std::vector<uint32_t> v(98, 10); v.push_back(5000); v.push_back(6000); return v; }() << 0.99 << 5000u;
    QTest::newRow("odd count, median") << std::vector<uint32_t>{5, 1, 3} << 0.5 << 3u;
    QTest::newRow("single value") << std::vector<uint32_t>{42} << 0.99 << 42u;
    // An empty list gives 0 instead of a rank.
    QTest::newRow("no values") << std::vector<uint32_t>{} << 0.99 << 0u;
}

void RoomLoadAccountingTest::percentile()
{
    QFETCH(std::vector<uint32_t>, values);
    QFETCH(double, p);
    QFETCH(uint32_t, expected);
    QCOMPARE(DeliveryLedger::percentile(values, p), expected);
}

void RoomLoadAccountingTest::splitterCutsStanzasAcrossReads()
{
    // The stream header and XML declaration are not stanzas; a '>' inside an attribute, escaped
    // entities and nested elements must not end a stanza early.
    const std::string stream =
        "<?xml version='1.0'?><stream:stream xmlns='jabber:client' id='1' version='1.0'>"
        "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls></stream:features>"
        "<presence from='r@g/1' to='1@d'/>"
        "<message from='r@g/2' title='a > b' type='groupchat'><body>load 0 1 2 &lt;x&gt;</body><x><y/></x></message>";
    const std::vector<std::string> wanted = {
        "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls></stream:features>",
        "<presence from='r@g/1' to='1@d'/>",
        "<message from='r@g/2' title='a > b' type='groupchat'><body>load 0 1 2 &lt;x&gt;</body><x><y/></x></message>"};
    // Every way of cutting the text in two reads gives the same stanzas.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        // A fresh splitter per cut; cut runs from 0 to the full size, so an empty first or second
        // read is covered.
        StanzaSplitter splitter;
        std::vector<std::string> got;
        std::string stanza;
        splitter.feed(std::string_view(stream).substr(0, cut));
        while (splitter.next(&stanza))
            got.push_back(stanza);
        splitter.feed(std::string_view(stream).substr(cut));
        while (splitter.next(&stanza))
            got.push_back(stanza);
        QVERIFY2(got == wanted, qPrintable(QString("cut at %1: %2 stanzas").arg(cut).arg(got.size())));
        // The closing </stream:stream> never came, so the stream is still open.
        QVERIFY(!splitter.closed());
    }
}

void RoomLoadAccountingTest::splitterRestartsAndSeesTheEnd()
{
    StanzaSplitter splitter;
    std::string stanza;
    // The first stream header opens the stream; only the element after it is returned.
    splitter.feed("<stream:stream version='1.0'><proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
    QVERIFY(splitter.next(&stanza));
    QCOMPARE(QString::fromStdString(stanza), QString("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"));
    // After reset() the splitter accepts a new stream header, as after a stream restart.
    splitter.reset();
    splitter.feed("<stream:stream version='1.0'><success/><iq id='a'><bind/></iq></stream:stream>");
    QVERIFY(splitter.next(&stanza));
    QCOMPARE(QString::fromStdString(stanza), QString("<success/>"));
    QVERIFY(splitter.next(&stanza));
    QCOMPARE(QString::fromStdString(stanza), QString("<iq id='a'><bind/></iq>"));
    // The closing tag ends the stream: no more stanzas and closed() turns true.
    QVERIFY(!splitter.next(&stanza));
    QVERIFY(splitter.closed());
}

QTEST_GUILESS_MAIN(RoomLoadAccountingTest)
#include "tst_room_load_accounting.moc"
