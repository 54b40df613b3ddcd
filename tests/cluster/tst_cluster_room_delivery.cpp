// A room's messages on the cluster whichever way they reach the members:
// straight to the members' connection processes (on the room's node; one
// copy per other node through its relay) or routed one copy per member, the
// way chosen by each node's configuration, switched while the cluster runs.
// Every member, on either node, gets every message once and in the order the
// room took them, and a standard client gets the same bytes for a message on
// either path.
#include "cluster_fixture.h"

#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

#include <QXmppLogger.h>

#include <algorithm>

namespace {

// The top-level elements of a stretch of the stream, each as the text that
// came in; the client logs whole elements only.
QStringList elementsOf(const QString& stretch)
{
    const QString wrapped = QStringLiteral("<stretch>") + stretch + QStringLiteral("</stretch>");
    QXmlStreamReader reader(wrapped);
    QStringList elements;
    int depth = 0;
    qint64 start = 0;
    qint64 before = 0;
    while (!reader.atEnd() && !reader.hasError()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth == 2)
            start = before;
        if (token == QXmlStreamReader::EndElement && depth-- == 2)
            elements << wrapped.mid(int(start), int(reader.characterOffset() - start));
        before = reader.characterOffset();
    }
    return elements;
}

// A stanza with the addressee's part taken out: the one thing that differs
// between two members' copies of a room's message.
QString withoutAddressee(const QString& stanza)
{
    static const QRegularExpression to(QStringLiteral("\\sto=(\"[^\"]*\"|'[^']*')"));
    QString rest = stanza;
    return rest.replace(to, QString());
}

} // namespace

class TestClusterRoomDelivery : public ClusterFixture
{
    Q_OBJECT

private:
    // Each plain device's messages from the room as the bytes that came in.
    struct RawStanzas
    {
        QXmppLogger logger;
        QStringList messages;
    };

    std::unique_ptr<PlainDevice> plainOnNode[3];
    RawStanzas rawOnNode[3];

    void recordRaw(PlainDevice& device, RawStanzas& raw)
    {
        raw.logger.setLoggingType(QXmppLogger::SignalLogging);
        raw.logger.setMessageTypes(QXmppLogger::ReceivedMessage);
        connect(&raw.logger, &QXmppLogger::message, this, [&raw](QXmppLogger::MessageType, const QString& text) {
            for (const QString& element : elementsOf(text)) {
                if (element.contains(QLatin1String("type=\"groupchat\"")) || element.contains("type='groupchat'"))
                    raw.messages << element;
            }
        });
        device.client.setLogger(&raw.logger);
    }

    static QString rawOf(const RawStanzas& raw, const QString& text)
    {
        QStringList copies;
        for (const QString& stanza : raw.messages) {
            if (stanza.contains(text))
                copies << stanza;
        }
        return copies.size() == 1 ? copies.first() : QString("%1 copies").arg(copies.size());
    }

    static QStringList texts(const PlainDevice& device, const QStringList& among)
    {
        QStringList got;
        for (const QXmppMessage& m : device.messages) {
            if (among.contains(m.body()))
                got << m.body();
        }
        return got;
    }

    bool setDirect(int node, bool on)
    {
        const QString onText = QStringLiteral("direct: true"), offText = QStringLiteral("direct: false");
        return on ? stack.editNodeConfig(node, offText, onText) : stack.editNodeConfig(node, onText, offText);
    }

    // A standard client on each node, in the room from the first case on,
    // recording what came in.
    bool plainDevicesInRoom()
    {
        for (int node : {1, 2}) {
            if (plainOnNode[node])
                continue;
            plainOnNode[node] = plainDevice(node == 1 ? "moderator" : "host2", node, "plain");
            if (!plainOnNode[node])
                return false;
            recordRaw(*plainOnNode[node], rawOnNode[node]);
        }
        return true;
    }

private slots:
    void everyMemberGetsEveryMessageOnceInOrder_data()
    {
        QTest::addColumn<bool>("directOnNode1");
        QTest::addColumn<bool>("directOnNode2");
        // Off on one node only: whichever node runs the room, one of these
        // two has the room's node hand messages to its own members directly
        // while the other node's members get them routed one by one.
        QTest::newRow("straight to the members on both nodes") << true << true;
        QTest::newRow("routed on node 2, straight on node 1") << true << false;
        QTest::newRow("routed on node 1, straight on node 2") << false << true;
        QTest::newRow("routed on both nodes") << false << false;
        QTest::newRow("straight again on both nodes") << true << true;
    }

    void everyMemberGetsEveryMessageOnceInOrder()
    {
        QFETCH(bool, directOnNode1);
        QFETCH(bool, directOnNode2);
        QVERIFY2(plainDevicesInRoom(), "a plain device could not log in and join");
        QVERIFY(setDirect(1, directOnNode1));
        QVERIFY(setDirect(2, directOnNode2));

        // Sent one after the other from both nodes, each taken by the room
        // before the next goes: the order the room took them.
        QStringList sent;
        QMap<QString, QStringList> sentBy;
        for (int i = 0; i < 6; ++i) {
            const QString sender = i % 2 ? QStringLiteral("guest") : QStringLiteral("viewer");
            const QString text = nextText(sender);
            QCOMPARE(member(sender)->sendText(kGroup, text).code, 0);
            sent << text;
            sentBy[sender] << text;
        }

        // The library's members read the other's messages (their own are
        // not news to them); the standard clients every message.
        const QMap<QString, QStringList> readerExpects{{"viewer", sentBy.value("guest")},
                                                       {"guest", sentBy.value("viewer")}};
        for (const QString& reader : readerExpects.keys()) {
            const QStringList expected = readerExpects.value(reader);
            QVERIFY(QTest::qWaitFor([&] { return receivedOf(*member(reader), expected).size() >= expected.size(); },
                                    15000));
        }
        for (int node : {1, 2}) {
            QVERIFY(QTest::qWaitFor([&] { return texts(*plainOnNode[node], sent).size() >= sent.size(); }, 15000));
        }
        // The sentinel: anything doubled would have come by now.
        const QString last = nextText("viewer");
        QCOMPARE(member("viewer")->sendText(kGroup, last).code, 0);
        QVERIFY(QTest::qWaitFor([&] { return texts(*plainOnNode[2], {last}).size() == 1; }, 15000));
        QVERIFY(QTest::qWaitFor([&] { return receivedOf(*member("guest"), {last}).size() == 1; }, 15000));

        for (const QString& reader : readerExpects.keys())
            QCOMPARE(receivedOf(*member(reader), readerExpects.value(reader)), readerExpects.value(reader));
        for (int node : {1, 2}) {
            QCOMPARE(texts(*plainOnNode[node], sent), sent);
            for (const QString& text : sent)
                QVERIFY2(!rawOf(rawOnNode[node], text).endsWith(" copies"), qPrintable(text));
        }
        for (const QString& text : sent)
            QCOMPARE(withoutAddressee(rawOf(rawOnNode[1], text)), withoutAddressee(rawOf(rawOnNode[2], text)));
    }
};

QTEST_MAIN(TestClusterRoomDelivery)
#include "tst_cluster_room_delivery.moc"
