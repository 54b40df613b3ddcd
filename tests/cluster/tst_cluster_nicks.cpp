// Registered room nicknames on the cluster: two IM nodes and two platform
// service instances on one database, started by devstack/stack as separate
// processes. A nickname registered with the group service through one node
// keeps everyone else out of the rooms under it, on every node, until its
// owner gives it up. Every node answers a join from its own copy of the
// registrations, which a registration and its removal must keep in step.
#include "cluster_fixture.h"

#include <velmoclient/api_manager.h>

#include <QTest>
#include <QXmlStreamWriter>
#include <QXmppIq.h>

#include <memory>

namespace {

// A nickname registration with the group service (XEP-0045 §7.10, the
// plain <nick/> of jabber:iq:register), or its removal when `nick` is empty.
class NickRegistration : public QXmppIq
{
public:
    NickRegistration(const QString& service, const QString& nick) : QXmppIq(QXmppIq::Set), nick_(nick)
    {
        setTo(service);
    }

protected:
    void toXmlElementFromChild(QXmlStreamWriter* writer) const override
    {
        writer->writeStartElement("query");
        writer->writeDefaultNamespace("jabber:iq:register");
        if (nick_.isEmpty())
            writer->writeEmptyElement("remove");
        else
            writer->writeTextElement("nick", nick_);
        writer->writeEndElement();
    }

private:
    QString nick_;
};

} // namespace

class TestClusterNicks : public ClusterFixture
{
    Q_OBJECT

private:
    QString groupService() const
    {
        return "groups." + ApiManager::getInstance()->environmentForImAppId(kFirstAppId)->imDomain;
    }

private slots:
    void registeredNickHoldsOnEveryNode_data()
    {
        QTest::addColumn<int>("registeredThrough");
        QTest::addColumn<int>("joiningThrough");
        QTest::newRow("registered through node 1, joining through node 2") << 1 << 2;
        QTest::newRow("registered through node 2, joining through node 1") << 2 << 1;
    }

    // The anchor registers the moderator's user id as its own nickname: the
    // moderator, whose nickname must be its user id, cannot enter through
    // the other node; once the anchor gives the nickname up it can.
    void registeredNickHoldsOnEveryNode()
    {
        QFETCH(int, registeredThrough);
        QFETCH(int, joiningThrough);
        const QString tag = QString::number(registeredThrough);
        const QString taken = kUids.value("moderator");

        PlainDevice owner(roomJid());
        QVERIFY(owner.logIn(plainAccount("anchor", registeredThrough, "register-" + tag)));
        QVERIFY(owner.ask(NickRegistration(groupService(), taken)));

        PlainDevice refused(roomJid());
        QVERIFY(!refused.join(plainAccount("moderator", joiningThrough, "refused-" + tag), taken));
        QVERIFY(QTest::qWaitFor([&] { return refused.refusedWith(QXmppStanza::Error::Conflict); }, 10000));

        QVERIFY(owner.ask(NickRegistration(groupService(), QString())));
        PlainDevice admitted(roomJid());
        QVERIFY(admitted.join(plainAccount("moderator", joiningThrough, "admitted-" + tag), taken));
    }
};

QTEST_GUILESS_MAIN(TestClusterNicks)
#include "tst_cluster_nicks.moc"
