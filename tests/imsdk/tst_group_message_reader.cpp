// How the IM library reads one group message stanza, without a connection:
// messages of standard clients, the spellings of a retraction, and shapes a
// hostile member might send (what the server passes on unchanged).
#include "group_message_reader.h"

#include <QDomDocument>
#include <QJsonObject>
#include <QTest>

namespace {

const char* const kRetract0 = "urn:xmpp:message-retract:0";
const char* const kRetract1 = "urn:xmpp:message-retract:1";

// kind letter: m message, r retraction, i ignored; then the element types read.
QString summary(const GroupStanza& s)
{
    // Builds the short form that each data row's expected column is checked against. A
    // retraction's target follows its letter with no space, for example "r1700000000000001". Each
    // element type follows with a leading space, so a caption and a picture give "m 0 1". A stanza
    // with no elements gives its letter alone.
    QString out = s.kind == GroupStanza::Kind::Message ? "m" : s.kind == GroupStanza::Kind::Retraction ? "r" : "i";
    if (s.kind == GroupStanza::Kind::Retraction)
        out += QString::number(s.target);
    for (const QJsonValue& v : s.message.elems)
        out += QString(" %1").arg(v.toObject().value("elem_type").toInt());
    return out;
}

} // namespace

// Each test builds one message stanza in a DOM document and passes its root element straight to
// GroupMessageReader::read, so no server or connection takes part.
class TestGroupMessageReader : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the children of a groupchat message, the occupant nick it came from and the
    // expected summary. An empty nick stands for the room itself, and "platform" is the nick that
    // read() below is given as the service's.
    void read_data()
    {
        QTest::addColumn<QString>("children");
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("expected");
        // When the body is only this address and the oob element names the same address, the row
        // expects a single picture element. With a caption in front, the body is kept as text
        // ahead of the picture.
        const QString url = "https://files.example/a.png";
        QTest::newRow("plain body") << "<body>hi</body>" << "olive" << "m 0";
        QTest::newRow("plain body from the room itself is dropped") << "<body>hi</body>" << "" << "i";
        QTest::newRow("blank body") << "<body>  </body>" << "olive" << "i";
        QTest::newRow("chat state only") << "<active xmlns='http://jabber.org/protocol/chatstates'/>" << "olive" << "i";
        QTest::newRow("upload") << "<body>" + url + "</body><x xmlns='jabber:x:oob'><url>" + url + "</url></x>"
                                << "olive" << "m 1";
        QTest::newRow("upload with caption")
            << "<body>cat " + url + "</body><x xmlns='jabber:x:oob'><url>" + url + "</url></x>" << "olive" << "m 0 1";
        // Neither a script address nor an https address without a host is accepted as a picture,
        // so only the body's text element is expected.
        QTest::newRow("script address is text")
            << "<body>x</body><x xmlns='jabber:x:oob'><url>javascript:alert(1)</url></x>" << "olive" << "m 0";
        QTest::newRow("https without host is text")
            << "<body>x</body><x xmlns='jabber:x:oob'><url>https:///etc/passwd</url></x>" << "olive" << "m 0";
        QTest::newRow("oob outside its namespace is text")
            << "<body>x</body><x xmlns='urn:example'><url>" + url + "</url></x>" << "olive" << "m 0";
        // One retraction is spelled two ways: a retract in kRetract0 fastened through apply-to,
        // and a bare retract in kRetract1 that carries the id itself. The target must be a number,
        // so rows with id 'abc' or no id are ignored.
        QTest::newRow("retraction, fastened")
            << QString("<apply-to xmlns='urn:xmpp:fasten:0' id='1700000000000001'><retract xmlns='%1'/></apply-to>"
                       "<body>fallback</body>").arg(kRetract0)
            << "olive" << "r1700000000000001";
        QTest::newRow("retraction, current spelling")
            << QString("<retract xmlns='%1' id='1700000000000002'/><fallback xmlns='urn:xmpp:fallback:0'/>"
                       "<body>fallback</body>").arg(kRetract1)
            << "olive" << "r1700000000000002";
        QTest::newRow("retraction of no number")
            << QString("<retract xmlns='%1' id='abc'/><body>fallback</body>").arg(kRetract1) << "olive" << "i";
        QTest::newRow("retraction without id") << QString("<retract xmlns='%1'/><body>f</body>").arg(kRetract1)
                                               << "olive" << "i";
        // Both spellings naming the same id count as one retraction. Two different ids, or two
        // fastenings, make the stanza ignored, so that no single target can be chosen.
        QTest::newRow("retraction in both spellings of one message")
            << QString("<apply-to xmlns='urn:xmpp:fasten:0' id='1700000000000003'><retract xmlns='%1'/></apply-to>"
                       "<retract xmlns='%2' id='1700000000000003'/><body>fallback</body>").arg(kRetract0, kRetract1)
            << "olive" << "r1700000000000003";
        QTest::newRow("retraction naming two messages")
            << QString("<retract xmlns='%2' id='1700000000000003'/><apply-to xmlns='urn:xmpp:fasten:0' "
                       "id='1700000000000004'><retract xmlns='%1'/></apply-to><body>fallback</body>").arg(kRetract0, kRetract1)
            << "olive" << "i";
        QTest::newRow("two fastened retractions")
            << QString("<apply-to xmlns='urn:xmpp:fasten:0' id='1700000000000003'><retract xmlns='%1'/></apply-to>"
                       "<apply-to xmlns='urn:xmpp:fasten:0' id='1700000000000004'><retract xmlns='%1'/></apply-to>"
                       "<body>fallback</body>").arg(kRetract0)
            << "olive" << "i";
        // The server refuses names with a namespace prefix; a reader that
        // resolved them would honour what the server never checked.
        QTest::newRow("retraction under a prefix")
            << QString("<v:retract xmlns:v='%1' id='1700000000000005'/><body>fallback</body>").arg(kRetract1)
            << "olive" << "i";
        // setContent runs with namespace processing, so the DOM resolves these prefixes. The
        // reader is still expected to refuse the prefixed names.
        QTest::newRow("fastened retraction under prefixes")
            << QString("<f:apply-to xmlns:f='urn:xmpp:fasten:0' id='1700000000000006'><r:retract xmlns:r='%1'/>"
                       "</f:apply-to><body>fallback</body>").arg(kRetract0)
            << "olive" << "i";
        QTest::newRow("retraction under a prefix the stanza does not declare")
            << QString("<apply-to xmlns='urn:xmpp:fasten:0' id='1700000000000007'><r:retract/></apply-to>"
                       "<body>fallback</body>")
            << "olive" << "i";
        QTest::newRow("body under a prefix") << "<c:body xmlns:c='jabber:client'>hi</c:body>" << "olive" << "i";
        QTest::newRow("body under a prefix the stanza does not declare") << "<c:body>hi</c:body>" << "olive" << "i";
        QTest::newRow("payload under a prefix")
            << "<body>hi</body><p:payload xmlns:p='urn:velmo:im:0'>{\"message_elem_array\":[{\"elem_type\":0,"
               "\"text_elem_content\":\"hi\"}]}</p:payload>"
            << "olive" << "i";
        // A payload that is not clean JSON makes the whole stanza ignored rather than read from
        // its body. Such payloads include one led by a byte order mark, one repeating a key, and
        // text that is not JSON at all, as in the row "malformed payload".
        QTest::newRow("payload led by a byte order mark")
            << QString("<body>hi</body><payload xmlns='urn:velmo:im:0'>") + QChar(0xFEFF)
                   + "{\"message_elem_array\":[{\"elem_type\":0,\"text_elem_content\":\"hi\"}]}</payload>"
            << "olive" << "i";
        QTest::newRow("payload repeating a key")
            << "<body>hi</body><payload xmlns='urn:velmo:im:0'>{\"message_elem_array\":[{\"elem_type\":0,"
               "\"text_elem_content\":\"hi\",\"text_elem_content\":\"ho\"}]}</payload>"
            << "olive" << "i";
        // Corrections and reactions are ignored even when they carry a body or the library's own
        // payload.
        QTest::newRow("correction") << "<body>fixed</body><replace xmlns='urn:xmpp:message-correct:0' id='m1'/>"
                                    << "olive" << "i";
        QTest::newRow("correction carrying our payload")
            << "<body>fixed</body><replace xmlns='urn:xmpp:message-correct:0' id='m1'/>"
               "<payload xmlns='urn:velmo:im:0'>{\"message_elem_array\":[{\"elem_type\":0,"
               "\"text_elem_content\":\"fixed\"}]}</payload>"
            << "olive" << "i";
        QTest::newRow("reaction") << "<reactions xmlns='urn:xmpp:reactions:0' id='m1'><reaction>+1</reaction>"
                                     "</reactions><body>+1</body>"
                                  << "olive" << "i";
        QTest::newRow("malformed payload is not read as plain text")
            << "<body>hi</body><payload xmlns='urn:velmo:im:0'>not json</payload>" << "olive" << "i";
        // The same tips element is ignored from a member but read from the service nick as one
        // element of type 5.
        QTest::newRow("group tips from a member") << "<body>t</body><tips xmlns='urn:velmo:tips:0'>"
                                                     "{\"group_tips_elem_tip_type\":4}</tips>"
                                                  << "olive" << "i";
        QTest::newRow("group tips from the service") << "<body>t</body><tips xmlns='urn:velmo:tips:0'>"
                                                        "{\"group_tips_elem_tip_type\":4}</tips>"
                                                     << "platform" << "m 5";
    }

    // Wraps the row's children in a jabber:client groupchat message with id 'm2'. Because
    // namespace processing is on, unprefixed children take the jabber:client namespace.
    void read()
    {
        QFETCH(QString, children);
        QFETCH(QString, nick);
        QFETCH(QString, expected);
        QDomDocument doc;
        QVERIFY(doc.setContent("<message xmlns='jabber:client' type='groupchat' id='m2'>" + children + "</message>",
                               true));
        // The arguments are group id "g1", the row's nick, 1700000000000009 as the message's
        // unique id, and a list holding the service's nick. The checks below expect the client
        // time 1700000000 for that id, which is the id with its last six digits dropped.
        const GroupStanza s = GroupMessageReader::read(doc.documentElement(), "g1", nick, 1700000000000009ULL,
                                                       {"platform", QString()});
        QCOMPARE(summary(s), expected);
        // Sender, id and time are checked only for olive's messages, so the message from the
        // platform row is not checked here.
        if (s.kind == GroupStanza::Kind::Message && nick == "olive") {
            QCOMPARE(s.message.sender, nick);
            QCOMPARE(s.message.id, 1700000000000009ULL);
            QCOMPARE(s.message.clientTime, qint64(1700000000));
        }
    }

    // A standard client's body is shown whole, as the server's filter read
    // it, unless it is nothing but the addresses of its pictures.
    void bodyIsShownAsWritten_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("shown");
        const QString url = "https://files.example/a.png";
        QTest::newRow("caption before the address") << "cat " + url << "cat " + url;
        // Because the address sits inside a word, the body is kept whole, "verb…oten". The reader
        // is then shown what the filter read.
        QTest::newRow("address between two halves of a word") << "verb" + url + "oten" << "verb" + url + "oten";
        // The body is nothing but the picture's address twice, with white space around it. No text
        // is shown, so the collected text is "".
        QTest::newRow("the address twice, around white space") << " " + url + "\n" + url + " " << "";
    }

    void bodyIsShownAsWritten()
    {
        QFETCH(QString, body);
        QFETCH(QString, shown);
        QDomDocument doc;
        // The body is escaped for XML so that the DOM hands the reader the row's text unchanged.
        // The oob address is always the one picture.
        QVERIFY(doc.setContent("<message xmlns='jabber:client'><body>" + body.toHtmlEscaped()
                                   + "</body><x xmlns='jabber:x:oob'><url>https://files.example/a.png</url></x></message>",
                               true));
        const GroupStanza s = GroupMessageReader::read(doc.documentElement(), "g1", "olive", 1, {});
        QCOMPARE(s.kind, GroupStanza::Kind::Message);
        // The text is joined from all elements. A picture element has no text_elem_content, so it
        // adds an empty string.
        QString text;
        for (const QJsonValue& v : s.message.elems)
            text += v.toObject().value("text_elem_content").toString();
        QCOMPARE(text, shown);
    }

    // The custom string with the reply quote is read only when it is clean
    // JSON, as the server's filter read it; the message itself stays.
    void uncleanCustomStringIsDropped_data()
    {
        QTest::addColumn<QString>("custom");
        QTest::addColumn<QString>("kept");
        // Each row's value is pasted inside a JSON string, so its quotes are escaped once more.
        // The clean row decodes to {"replyContent":"hi"}, which is kept as it stands.
        QTest::newRow("clean") << "{\\\"replyContent\\\":\\\"hi\\\"}" << "{\"replyContent\":\"hi\"}";
        QTest::newRow("led by a byte order mark") << "\\ufeff{\\\"replyContent\\\":\\\"hi\\\"}" << "";
        QTest::newRow("repeating a key")
            << "{\\\"replyContent\\\":\\\"hi\\\",\\\"replyContent\\\":\\\"ho\\\"}" << "";
        QTest::newRow("text after the value") << "{\\\"replyContent\\\":\\\"hi\\\"}x" << "";
    }

    void uncleanCustomStringIsDropped()
    {
        QFETCH(QString, custom);
        QFETCH(QString, kept);
        QDomDocument doc;
        // The payload gets one text element plus message_cloud_custom_str, and is escaped for XML
        // before it is wrapped in the payload element.
        const QString payload = "{\"message_elem_array\":[{\"elem_type\":0,\"text_elem_content\":\"hi\"}],"
                                "\"message_cloud_custom_str\":\"" + custom + "\"}";
        QVERIFY(doc.setContent("<message xmlns='jabber:client'><payload xmlns='urn:velmo:im:0'>"
                                   + payload.toHtmlEscaped() + "</payload></message>",
                               true));
        const GroupStanza s = GroupMessageReader::read(doc.documentElement(), "g1", "olive", 1, {});
        QCOMPARE(s.kind, GroupStanza::Kind::Message);
        QCOMPARE(s.message.cloudCustom, kept);
    }

    // A standard client's body is text, kept as it was written.
    void plainTextIsKept()
    {
        QDomDocument doc;
        // The DOM decodes the entities, so the reader receives literal angle brackets, an
        // ampersand and a bracketed word. The check expects them unchanged in the text element,
        // not read as markup or as a face.
        QVERIFY(doc.setContent(QString("<message xmlns='jabber:client'><body>&lt;b&gt;bold&lt;/b&gt; &amp; "
                                       "[smile]</body></message>"),
                               true));
        const GroupStanza s = GroupMessageReader::read(doc.documentElement(), "g1", "olive", 1, {});
        QCOMPARE(s.message.elems.at(0).toObject().value("text_elem_content").toString(),
                 QString("<b>bold</b> & [smile]"));
    }
};

// Creates a QCoreApplication and runs every private slot of the class. Slots with a _data partner
// run once for each of its rows.
QTEST_GUILESS_MAIN(TestGroupMessageReader)
#include "tst_group_message_reader.moc"
