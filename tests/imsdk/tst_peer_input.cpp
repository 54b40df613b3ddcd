// What a hostile group member can put on the wire, read by the IM library
// without a server: payloads and stanzas through the client's test entry point.
#include <im_client.h>
#include <message_codec.h>

#include <QDomDocument>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString kGroupJid = QStringLiteral("fans@groups.velmo.test");

QByteArray honestPayload()
{
    return MessageCodec::encodePayload(QJsonArray{QJsonObject{{"elem_type", 0}, {"text_elem_content", "hi"}}}, {},
                                       QString(), 1700000000);
}

// Archive ids are unique and growing in a room: each message gets its own.
QDomElement groupMessage(QDomDocument& document, const QString& from, const QByteArray& payload,
                         quint64 archiveId = 1700000000123456)
{
    const QString xml = QStringLiteral("<message xmlns='jabber:client' from='%1/%2' type='groupchat' id='m1'>"
                                       "<body>x</body><payload xmlns='urn:velmo:im:0'>%3</payload>"
                                       "<stanza-id xmlns='urn:xmpp:sid:0' by='%1' id='%4'/></message>")
                            .arg(kGroupJid, from, QString::fromUtf8(payload).toHtmlEscaped())
                            .arg(archiveId);
    document.setContent(xml, true);
    return document.documentElement();
}

} // namespace

class TestPeerInput : public QObject
{
    Q_OBJECT
private slots:
    // What a member's payload may hold. Qt's JSON parser keeps (leaks) the
    // earlier value of a key an object repeats: a member repeating a large
    // array in each message would make every reader lose memory. Such
    // payloads are refused unread; under the leak checker the refusal also
    // shows as no leak.
    void payloadIsCleaned_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("accepted");
        const QByteArray elems = R"([{"elem_type":0,"text_elem_content":"hi"}])";
        QTest::newRow("honest") << honestPayload() << true;
        QTest::newRow("top-level array twice")
            << QByteArray(R"({"message_elem_array":)" + elems + R"(,"message_elem_array":)" + elems + "}") << false;
        QTest::newRow("key twice inside an element")
            << QByteArray(R"({"message_elem_array":[{"elem_type":0,"text_elem_content":"a","elem_type":[1,2]}]})")
            << false;
        QTest::newRow("same key escaped differently")
            << QByteArray(R"({"message_elem_array":)" + elems + R"(,"message_elem_arr\u0061y":)" + elems + "}")
            << false;
        // Numbers beyond 64 bits are refused before any conversion (the
        // conversion itself was undefined; the fuzz build's UBSan shows it).
        QTest::newRow("client time beyond 64 bits")
            << QByteArray(R"({"message_elem_array":)" + elems + R"(,"message_client_time":1e67})") << false;
        QTest::newRow("face index beyond 64 bits")
            << QByteArray(R"({"message_elem_array":[{"elem_type":6,"face_elem_index":-9.3e18}]})") << false;
        QTest::newRow("largest 64-bit time")
            << QByteArray(R"({"message_elem_array":)" + elems + R"(,"message_client_time":-9223372036854775808})")
            << true;
        QTest::newRow("same key in sibling objects")
            << QByteArray(R"({"message_elem_array":[{"elem_type":0,"text_elem_content":"a"},)"
                          R"({"elem_type":0,"text_elem_content":"b"}]})")
            << true;
    }
    void payloadIsCleaned()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, accepted);
        QJsonArray elems, atUsers;
        QString cloudCustom, why;
        qint64 clientTime = 0;
        QCOMPARE(MessageCodec::decodePayload(payload, elems, atUsers, cloudCustom, clientTime, &why), accepted);
        QCOMPARE(elems.isEmpty(), !accepted);
    }

    // The custom string travels as text and the program reads it as JSON
    // with Qt: one that repeats a key is dropped, the message kept.
    void customStringRepeatingAKeyIsDropped_data()
    {
        QTest::addColumn<QString>("custom");
        QTest::addColumn<QString>("kept");
        const QString honest = QStringLiteral(R"({"admin_identity":1,"room_id":"8801"})");
        QTest::newRow("honest") << honest << honest;
        QTest::newRow("repeated key") << QStringLiteral(R"({"room_id":["1","2"],"room_id":"8801"})") << QString();
        QTest::newRow("repeated key in a nested object")
            << QStringLiteral(R"({"reply":{"a":[1],"a":[2]}})") << QString();
    }
    void customStringRepeatingAKeyIsDropped()
    {
        QFETCH(QString, custom);
        QFETCH(QString, kept);
        const QByteArray payload = MessageCodec::encodePayload(
            QJsonArray{QJsonObject{{"elem_type", 0}, {"text_elem_content", "hi"}}}, {}, custom, 1700000000);
        QJsonArray elems, atUsers;
        QString cloudCustom, why;
        qint64 clientTime = 0;
        QVERIFY(MessageCodec::decodePayload(payload, elems, atUsers, cloudCustom, clientTime, &why));
        QCOMPARE(cloudCustom, kept);
        QCOMPARE(elems.size(), 1);
    }

    // The same through the stanza a member sends: the honest message reaches
    // the program, the crafted one does not.
    void groupMessageRepeatingAKeyIsDropped()
    {
        ImClient client;
        client.setUpForTest(QStringLiteral("alice"), QStringLiteral("groups.velmo.test"), {});
        QList<QByteArray> delivered;
        client.setNewMessageListener([&delivered](const QByteArray& json) { delivered.append(json); });

        const QByteArray repeated = R"({"message_elem_array":[{"elem_type":0,"text_elem_content":"x"}],)"
                                    R"("message_elem_array":[{"elem_type":0,"text_elem_content":"evil"}]})";
        QDomDocument crafted, honest;
        client.receiveForTest(groupMessage(crafted, QStringLiteral("mallory"), repeated));
        client.receiveForTest(groupMessage(honest, QStringLiteral("bob"), honestPayload(), 1700000000123457));
        QTRY_COMPARE(delivered.size(), 1);
        const QJsonArray messages = QJsonDocument::fromJson(delivered.first()).array();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).toObject().value("message_sender").toString(), QStringLiteral("bob"));
    }
};

QTEST_GUILESS_MAIN(TestPeerInput)
#include "tst_peer_input.moc"
