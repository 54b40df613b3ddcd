// The role stamp of a group message as the IM library reads it, for the
// shapes a hostile sender might get past the server, and how the stamped
// role replaces the sender's claim in the custom data.
#include "sender_role.h"

#include <QDomDocument>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// Each row builds a groupchat stanza and checks the role SenderRole::fromStanza reads from it; the
// second pair of functions checks how SenderRole::withAdminIdentity rewrites custom data for a
// given stamped role.
class TestSenderRole : public QObject
{
    Q_OBJECT

private slots:
    // A role comes through only for a lone sender element that is a direct child in the stamp
    // namespace with a numeric role, as 2 in the first row. Every other shape expects 0, the same
    // as no stamp: two stamps, 9, -1, a word, another element name, a nested stamp or another
    // namespace.
    void roleFromStanza_data()
    {
        QTest::addColumn<QString>("children");
        QTest::addColumn<int>("role");
        const QString ns = SenderRole::stampNamespace();
        QTest::newRow("one stamp") << "<sender xmlns='" + ns + "' role='2'/>" << 2;
        QTest::newRow("no stamp") << QString() << 0;
        QTest::newRow("a second stamp under a prefix")
            << "<v:sender xmlns:v='" + ns + "' role='3'/><sender xmlns='" + ns + "' role='1'/>" << 0;
        QTest::newRow("role above owner") << "<sender xmlns='" + ns + "' role='9'/>" << 0;
        QTest::newRow("negative role") << "<sender xmlns='" + ns + "' role='-1'/>" << 0;
        QTest::newRow("role not a number") << "<sender xmlns='" + ns + "' role='owner'/>" << 0;
        QTest::newRow("other element of the namespace") << "<role xmlns='" + ns + "' role='3'/>" << 0;
        QTest::newRow("stamp nested in another element")
            << "<x xmlns='urn:example'><sender xmlns='" + ns + "' role='3'/></x>" << 0;
        QTest::newRow("same name, other namespace") << "<sender xmlns='urn:example' role='3'/>" << 0;
    }

    void roleFromStanza()
    {
        QFETCH(QString, children);
        QFETCH(int, role);
        QDomDocument doc;
        // The second argument turns on namespace processing, so the prefixed v:sender and the
        // default-namespace sender resolve to the same namespace URI; the "second stamp" and
        // "other namespace" rows depend on that.
        QVERIFY(doc.setContent("<message xmlns='jabber:client' type='groupchat'><body>hi</body>" + children
                                   + "</message>",
                               true));
        QCOMPARE(SenderRole::fromStanza(doc.documentElement()), role);
    }

    void stampedRoleReplacesTheClaim_data()
    {
        QTest::addColumn<QString>("custom");
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("unchanged");
        // unchanged is true only where the output must equal the input character for character.
        // That means an honest claim that already matches the role, or no claim with role 0,
        // including empty and non-JSON input. Every other row expects a rewrite.
        QTest::newRow("claims the owner, is a member") << "{\"admin_identity\":3,\"room_id\":\"7\"}" << 1 << false;
        QTest::newRow("claim as text") << "{\"admin_identity\":\"3\"}" << 0 << false;
        QTest::newRow("claim twice") << "{\"admin_identity\":1,\"admin_identity\":3}" << 1 << false;
        QTest::newRow("honest, spacing kept") << "{ \"admin_identity\": 2, \"time\": 5 }" << 2 << true;
        QTest::newRow("no claim, no role") << "{\"room_id\":\"7\"}" << 0 << true;
        QTest::newRow("no claim, a role") << "{\"room_id\":\"7\"}" << 2 << false;
        QTest::newRow("empty, no role") << "" << 0 << true;
        QTest::newRow("empty, a role") << "" << 3 << false;
        QTest::newRow("not JSON, no role") << "admin_identity=3" << 0 << true;
        QTest::newRow("not JSON, a role") << "admin_identity=3" << 2 << false;
    }

    void stampedRoleReplacesTheClaim()
    {
        QFETCH(QString, custom);
        QFETCH(int, role);
        QFETCH(bool, unchanged);
        const QString out = SenderRole::withAdminIdentity(custom, role);
        // Read as the program reads the custom data.
        const QJsonObject read = QJsonDocument::fromJson(out.toUtf8()).object();
        // For non-JSON output fromJson yields an empty object, so a missing key reads as 0; that
        // is why "not JSON, no role" passes unchanged.
        QCOMPARE(read.toVariantMap().value("admin_identity").toInt(), role);
        QCOMPARE(out == custom, unchanged);
        const QJsonObject before = QJsonDocument::fromJson(custom.toUtf8()).object();
        // Every key of the original object other than admin_identity must come out with the same
        // value. For empty or non-JSON input the loop has nothing to check.
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (it.key() != "admin_identity")
                QCOMPARE(read.value(it.key()), it.value());
        }
    }
};

QTEST_GUILESS_MAIN(TestSenderRole)
#include "tst_sender_role.moc"
