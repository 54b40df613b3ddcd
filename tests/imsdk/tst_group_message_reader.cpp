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
    QString out = s.kind == GroupStanza::Kind::Message ? "m" : s.kind == GroupStanza::Kind::Retraction ? "r" : "i";
    if (s.kind == GroupStanza::Kind::Retraction)
        out += QString::number(s.target);
    for (const QJsonValue& v : s.message.elems)
        out += QString(" %1").arg(v.toObject().value("elem_type").toInt());
    return out;
}

} // namespace

class TestGroupMessageReader : public QObject
{
    Q_OBJECT

private slots:
    void read_data()
    {
        QTest::addColumn<QString>("children");
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("expected");
        const QString url = "https://files.example/a.png";
        QTest::newRow("plain body") << "<body>hi</body>" << "olive" << "m 0";
        QTest::newRow("plain body from the room itself is dropped") << "<body>hi</body>" << "" << "i";
        QTest::newRow("blank body") << "<body>  </body>" << "olive" << "i";
        QTest::newRow("chat state only") << "<active xmlns='http://jabber.org/protocol/chatstates'/>" << "olive" << "i";
        QTest::newRow("upload") << "<body>" + url + "</body><x xmlns='jabber:x:oob'><url>" + url + "</url></x>"
                                << "olive" << "m 1";
        QTest::newRow("upload with caption")
            << "<body>cat " + url + "</body><x xmlns='jabber:x:oob'><url>" + url + "</url></x>" << "olive" << "m 0 1";
        QTest::newRow("script address is text")
            << "<body>x</body><x xmlns='jabber:x:oob'><url>javascript:alert(1)</url></x>" << "olive" << "m 0";
        QTest::newRow("https without host is text")
            << "<body>x</body><x xmlns='jabber:x:oob'><url>https:///etc/passwd</url></x>" << "olive" << "m 0";
        QTest::newRow("oob outside its namespace is text")
            << "<body>x</body><x xmlns='urn:example'><url>" + url + "</url></x>" << "olive" << "m 0";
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
        QTest::newRow("group tips from a member") << "<body>t</body><tips xmlns='urn:velmo:tips:0'>"
                                                     "{\"group_tips_elem_tip_type\":4}</tips>"
                                                  << "olive" << "i";
        QTest::newRow("group tips from the service") << "<body>t</body><tips xmlns='urn:velmo:tips:0'>"
                                                        "{\"group_tips_elem_tip_type\":4}</tips>"
                                                     << "platform" << "m 5";
    }

    void read()
    {
        QFETCH(QString, children);
        QFETCH(QString, nick);
        QFETCH(QString, expected);
        QDomDocument doc;
        QVERIFY(doc.setContent("<message xmlns='jabber:client' type='groupchat' id='m2'>" + children + "</message>",
                               true));
        const GroupStanza s = GroupMessageReader::read(doc.documentElement(), "g1", nick, 1700000000000009ULL,
                                                       {"platform", QString()});
        QCOMPARE(summary(s), expected);
        if (s.kind == GroupStanza::Kind::Message && nick == "olive") {
            QCOMPARE(s.message.sender, nick);
            QCOMPARE(s.message.id, 1700000000000009ULL);
            QCOMPARE(s.message.clientTime, qint64(1700000000));
        }
    }

    // A standard client's body is text, kept as it was written.
    void plainTextIsKept()
    {
        QDomDocument doc;
        QVERIFY(doc.setContent(QString("<message xmlns='jabber:client'><body>&lt;b&gt;bold&lt;/b&gt; &amp; "
                                       "[smile]</body></message>"),
                               true));
        const GroupStanza s = GroupMessageReader::read(doc.documentElement(), "g1", "olive", 1, {});
        QCOMPARE(s.message.elems.at(0).toObject().value("text_elem_content").toString(),
                 QString("<b>bold</b> & [smile]"));
    }
};

QTEST_GUILESS_MAIN(TestGroupMessageReader)
#include "tst_group_message_reader.moc"
