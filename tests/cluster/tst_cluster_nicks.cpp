// Registered room nicknames on the cluster: two IM nodes and two platform
// service instances on one database, started by devstack/stack as separate
// processes. A nickname registered with the group service through one node
// keeps everyone else out of the rooms under it, on every node, until it is
// given up. Every node answers a join from its own copy of the
// registrations, which a registration and its removal must keep in step.
// Only the platform's admin account registers: a member who could would
// keep whoever it liked out of every group by taking their user id, which
// is the nickname each member must enter under.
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

    // The admin account registers the moderator's user id as a nickname:
    // the moderator, whose nickname must be its user id, cannot enter
    // through the other node; once the nickname is given up it can.
    void registeredNickHoldsOnEveryNode()
    {
        QFETCH(int, registeredThrough);
        QFETCH(int, joiningThrough);
        const QString tag = QString::number(registeredThrough);
        const QString taken = kUids.value("moderator");

        PlainDevice owner(roomJid());
        QVERIFY(owner.logIn(adminAccount(registeredThrough, "register-" + tag)));
        QVERIFY(owner.ask(NickRegistration(groupService(), taken)));

        PlainDevice refused(roomJid());
        QVERIFY(!refused.join(plainAccount("moderator", joiningThrough, "refused-" + tag), taken));
        QVERIFY(QTest::qWaitFor([&] { return refused.refusedWith(QXmppStanza::Error::Conflict); }, 10000));

        QVERIFY(owner.ask(NickRegistration(groupService(), QString())));
        PlainDevice admitted(roomJid());
        QVERIFY(admitted.join(plainAccount("moderator", joiningThrough, "admitted-" + tag), taken));
    }

    void aMemberCannotTakeAnotherMembersNickname_data()
    {
        QTest::addColumn<QString>("nick");
        QTest::newRow("another member's user id") << kUids.value("moderator");
        QTest::newRow("a nickname no one uses yet") << QString("squatter");
    }

    // A member's registration is refused and keeps no one out: the
    // moderator still enters under its user id, through either node.
    void aMemberCannotTakeAnotherMembersNickname()
    {
        QFETCH(QString, nick);
        PlainDevice squatter(roomJid());
        QVERIFY(squatter.logIn(plainAccount("anchor", 1, "squat")));
        QVERIFY2(!squatter.ask(NickRegistration(groupService(), nick)), "a member registered a room nickname");
        for (int node : {1, 2}) {
            PlainDevice moderator(roomJid());
            QVERIFY2(moderator.join(plainAccount("moderator", node, "after-squat-" + QString::number(node)),
                                    kUids.value("moderator")),
                     qPrintable(QString("the moderator could not enter through node %1").arg(node)));
        }
    }
};

QTEST_GUILESS_MAIN(TestClusterNicks)
#include "tst_cluster_nicks.moc"
