#include "ejabberd_fixture.h"
#include "im_test_user.h"

#include <velmoclient/api_manager.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Environments of the test's file, told apart by their IM application id.
const quint64 kBothServers = 1400000881;    // first server, then second
const quint64 kSecondServer = 1400000882;   // the second server only
const quint64 kDeadThenSecond = 1400000883; // a closed port, then the second server
const quint64 kBusyServer = 1400000884;     // a server that takes one login at a time
const int kBusyRetrySeconds = 2;
const int kErrServerBusy = 6020;
const int kNetFailed = 3;
const int kNetConnected = 0;
const int kNetDisconnected = 1;
const int kNetConnecting = 2;
const int kLoggedIn = 1;

QString endpointOf(const EjabberdFixture& server)
{
    return QStringLiteral("%1:%2").arg(server.host()).arg(server.c2sPort());
}

} // namespace

// Two independent IM servers sharing the login key and the CA, as the nodes
// of one service do: a member listed with both fails over from one to the
// other, with a witness that only ever knows the second.
class TestImSdkFailover : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<EjabberdFixture> first;
    std::unique_ptr<EjabberdFixture> second;
    std::unique_ptr<EjabberdFixture> busy;
    QTemporaryDir dataDir;
    const QString group = QStringLiteral("lobby");

    void writeEnvironments(quint16 closedPort)
    {
        const QString path = dataDir.filePath("environments.ini");
        QSettings ini(path, QSettings::IniFormat);
        const QList<QPair<quint64, QString>> environments{
            {kBothServers, endpointOf(*first) + ',' + endpointOf(*second)},
            {kSecondServer, endpointOf(*second)},
            {kDeadThenSecond, QStringLiteral("127.0.0.1:%1,").arg(closedPort) + endpointOf(*second)},
            {kBusyServer, endpointOf(*busy)}};
        for (const auto& environment : environments) {
            ini.beginGroup(QString::number(environment.first));
            ini.setValue("type", 1);
            ini.setValue("im/appId", QString::number(environment.first));
            ini.setValue("im/endpoints", environment.second);
            ini.setValue("im/domain", first->domain());
            ini.setValue("tls/ca", first->caFile());
            ini.endGroup();
        }
        ini.sync();
        QVERIFY(ApiManager::getInstance()->loadFile(path));
    }

    // A loopback port that nothing listens on: connecting there is refused.
    static quint16 closedPort()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost))
            return 0;
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }

    std::unique_ptr<ImTestUser> loggedIn(quint64 appId, const QString& id)
    {
        return ImTestUser::loggedIn(appId, dataDir.filePath(id), id, first->mintJwt(id, 600));
    }

    // The user ids in the group on `server`, as that server's admin API lists them.
    QStringList occupants(const EjabberdFixture& server) const
    {
        const auto r = server.callApi("get_room_occupants", {{"name", group}, {"service", server.mucDomain()}});
        QStringList users;
        for (const QJsonValue& v : r.body.toArray())
            users.append(v.toObject().value("jid").toString().section('@', 0, 0));
        return users;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dataDir.isValid());
        first = std::make_unique<EjabberdFixture>();
        QVERIFY2(first->start(), qPrintable(first->errorString()));
        EjabberdFixture::Options options;
        options.shareSecretsWith = first.get();
        second = std::make_unique<EjabberdFixture>(options);
        QVERIFY2(second->start(), qPrintable(second->errorString()));
        QVERIFY(first->c2sPort() != second->c2sPort());
        EjabberdFixture::Options oneAtATime = options;
        oneAtATime.loginsInProgress = 1;
        oneAtATime.loginRetrySeconds = kBusyRetrySeconds;
        busy = std::make_unique<EjabberdFixture>(oneAtATime);
        QVERIFY2(busy->start(), qPrintable(busy->errorString()));
        for (const EjabberdFixture* server : {first.get(), second.get(), busy.get()})
            QVERIFY(server->createRoom(group));
        const quint16 refusing = closedPort();
        QVERIFY(refusing != 0);
        writeEnvironments(refusing);
    }

    void cleanupTestCase()
    {
        busy.reset();
        second.reset();
        first.reset();
    }

    // A login tries the listed servers in order: one that refuses is
    // passed over, not reported as the login's failure.
    void loginPassesOverAnUnreachableServer()
    {
        auto cid = loggedIn(kDeadThenSecond, "cid");
        QVERIFY(cid);
        QCOMPARE(cid->client.currentEndpoint().port, second->c2sPort());
        QCOMPARE(cid->join(group).code, 0);
        QVERIFY(occupants(*second).contains("cid"));
    }

    // A server with as many logins in progress as it takes turns the next
    // one away, naming when to come back: the login waits that long and then
    // gets in, instead of failing or coming straight back.
    void aBusyServerIsWaitedOut()
    {
        // A connection that opened its stream and says no more holds the
        // server's one login slot.
        QTcpSocket holder;
        holder.connectToHost(busy->host(), busy->c2sPort());
        QVERIFY(holder.waitForConnected(5000));
        holder.write(QStringLiteral("<?xml version='1.0'?><stream:stream to='%1' xmlns='jabber:client' "
                                    "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>")
                         .arg(busy->domain())
                         .toUtf8());
        QTRY_VERIFY_WITH_TIMEOUT(holder.bytesAvailable() > 0, 10000); // its stream header: admitted

        ImTestUser kim(kBusyServer, dataDir.filePath("kim"));
        QElapsedTimer sinceRefusal;
        qint64 triedAgainAfterMs = -1;
        kim.onNetworkStatus = [&](int status) {
            if (status == kNetFailed && kim.networkCodes.last() == kErrServerBusy && !sinceRefusal.isValid()) {
                sinceRefusal.start();
                holder.abort(); // the slot is free from now on
            } else if (status == kNetConnecting && sinceRefusal.isValid() && triedAgainAfterMs < 0) {
                triedAgainAfterMs = sinceRefusal.elapsed();
            }
        };
        const ImTestUser::Result login = kim.login("kim", busy->mintJwt("kim", 600));
        QCOMPARE(login.code, 0);
        QCOMPARE(kim.networkCodes.count(kErrServerBusy), 1);
        // Both moments reach the test a little after the client's own, so
        // the wait is checked from below, less that delivery.
        QVERIFY2(triedAgainAfterMs >= kBusyRetrySeconds * 1000 - 100,
                 qPrintable(QString("tried again %1 ms after the refusal").arg(triedAgainAfterMs)));
        QCOMPARE(kim.join(group).code, 0);
    }

    // The server a member is connected to dies (kill -9): the member is on
    // the next server at its first attempt, after the first reconnect
    // delay, back in its group there, and what it sends reaches the others.
    void failsOverWhenItsServerDies()
    {
        auto ann = loggedIn(kBothServers, "ann");
        QVERIFY(ann);
        QCOMPARE(ann->join(group).code, 0);
        QVERIFY(occupants(*first).contains("ann"));
        QVERIFY(!occupants(*second).contains("ann"));
        auto bob = loggedIn(kSecondServer, "bob");
        QVERIFY(bob);
        QCOMPARE(bob->join(group).code, 0);

        ann->client.setReconnectBaseDelayMs(300);
        ann->networkStatuses.clear();
        QVERIFY(first->killHard());
        QElapsedTimer sinceKill;
        sinceKill.start();
        QTRY_VERIFY_WITH_TIMEOUT(!ann->networkStatuses.isEmpty() && ann->networkStatuses.last() == kNetConnected,
                                 15000);
        const qint64 backAfterMs = sinceKill.elapsed();
        // Straight to the second server: no failed attempt at the dead one.
        QCOMPARE(ann->networkStatuses, QList<int>({kNetDisconnected, kNetConnecting, kNetConnected}));
        qInfo("back on the second server %lld ms after the kill", backAfterMs);
        QCOMPARE(ann->client.loginStatus(), kLoggedIn);
        QCOMPARE(ann->client.currentEndpoint().port, second->c2sPort());

        QTRY_VERIFY_WITH_TIMEOUT(occupants(*second).contains("ann"), 10000);
        QCOMPARE(ann->sendText(group, "after the failover").code, 0);
        QVERIFY(!bob->waitForText("after the failover").isEmpty());
        QCOMPARE(bob->sendText(group, "welcome").code, 0);
        QVERIFY(!ann->waitForText("welcome").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestImSdkFailover)
#include "tst_imsdk_failover.moc"
