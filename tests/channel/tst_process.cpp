// The parent channel as the chat room sees it: a parent that listens on a
// local server and writes frames; our Process on the other end.
#include "channel/client_user_info.h"
#include "channel/process.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QUuid>
#include <QtTest>
#include <velmoclient/vchannel_frame.h>
#include <velmoclient/velmo_short_token.h>
#include <velmoclient/vmessage.h>

namespace {

// Builds a login payload with a fixed uid; expire is an absolute time in seconds since the epoch,
// so callers add their offset to the current time.
QVariantMap loginMap(const QString& token, qint64 expire)
{
    return {{"token", token}, {"uid", "1001"}, {"expire", expire}};
}

// The parent's side of the channel.
class FakeParent {
public:
    // Listens right away so the server exists before the Process in init() tries to connect by the
    // same name.
    explicit FakeParent(const QString& name) : name_(name) { listen(); }

    void listen()
    {
        server_.reset(new QLocalServer);
        // Clears any socket left under this name so listen() succeeds, including when
        // aRestartedParentIsFoundAgain listens again after shutDown().
        QLocalServer::removeServer(name_);
        QVERIFY(server_->listen(name_));
    }

    QLocalSocket* waitForChild()
    {
        // Polls once without blocking, then spins the event loop for up to 5000 ms so the
        // Process's connection can arrive. Returns nullptr on timeout.
        if (!server_->hasPendingConnections() && !server_->waitForNewConnection(0)) {
            if (!QTest::qWaitFor([this] { return server_->hasPendingConnections(); }, 5000))
                return nullptr;
        }
        // The returned socket is a child of the server, so it is deleted with the server. Only the
        // latest connection is kept.
        child_ = server_->nextPendingConnection();
        return child_;
    }

    void send(const VMessage& message)
    {
        // Requires a successful waitForChild(), since child_ is dereferenced unchecked. Frames are
        // flushed one by one, in call order.
        child_->write(VChannelFrame::encode(message));
        child_->flush();
    }

    void shutDown()
    {
        // abort() drops the link at once, so the Process sees a disconnect. child_ is cleared so
        // no stale pointer survives the close.
        if (child_)
            child_->abort();
        child_ = nullptr;
        server_->close();
    }

    QLocalSocket* child() const { return child_; }

private:
    QString name_;
    QScopedPointer<QLocalServer> server_;
    QLocalSocket* child_ = nullptr;
};

} // namespace

class TestProcess : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // A fresh UUID-based name per test function keeps runs from colliding on the same local
        // socket.
        name = QStringLiteral("velmo-test-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
        parent.reset(new FakeParent(name));
        process.reset(new Process);
        process->connectChannel(name);
        QVERIFY(parent->waitForChild());
    }

    void cleanup()
    {
        // The Process is destroyed before the parent it is connected to.
        process.reset();
        parent.reset();
    }

    void loginStoresTokenBeforeReportingValidity_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<qint64>("expireOffset");
        QTest::addColumn<bool>("valid");
        // expireOffset is relative to now: +3600 expires an hour ahead, -10 ten seconds ago. An
        // empty token is invalid even with a future expiry.
        QTest::newRow("valid") << "tok-1" << qint64(3600) << true;
        QTest::newRow("expired") << "tok-2" << qint64(-10) << false;
        QTest::newRow("empty") << "" << qint64(3600) << false;
    }

    void loginStoresTokenBeforeReportingValidity()
    {
        QFETCH(QString, token);
        QFETCH(qint64, expireOffset);
        QFETCH(bool, valid);

        // The sentinel differs from every row's token, including the empty one, so a slot that
        // never runs cannot pass by accident.
        QString tokenSeenBySlot = QStringLiteral("<none>");
        QList<bool> flags;
        // Reads the singleton during the emission, which proves the token was stored before the
        // signal, even when it is reported invalid.
        connect(process.data(), &Process::loginStatusChanged, this, [&](bool isLogined) {
            tokenSeenBySlot = VelmoShortToken::instance()->getToken();
            flags << isLogined;
        });

        parent->send(LoginMessage::make(loginMap(token, QDateTime::currentSecsSinceEpoch() + expireOffset)));
        QTRY_COMPARE(flags.size(), 1);
        QCOMPARE(flags.first(), valid);
        QCOMPARE(tokenSeenBySlot, token);
        // Exactly one signal per message, whatever the token's validity.
        QTest::qWait(50);
        QCOMPARE(flags.size(), 1);
    }

    void userInfoIsStoredBeforeTheSignal()
    {
        QString roomSeenBySlot;
        QSignalSpy spy(process.data(), &Process::userInfoUpdate);
        // Reads the room id inside the slot to show ClientUserInfo is updated before
        // userInfoUpdate fires.
        connect(process.data(), &Process::userInfoUpdate, this,
                [&] { roomSeenBySlot = ClientUserInfo::instance()->roomId(); });

        parent->send(UserInfoMessage::make(QStringLiteral("20001"), true));
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().toBool(), true);
        QCOMPARE(roomSeenBySlot, QStringLiteral("20001"));
        QCOMPARE(ClientUserInfo::instance()->hasPhone(), true);

        // An empty room with false must clear the stored room id, not keep "20001".
        parent->send(UserInfoMessage::make(QString(), false));
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(spy.last().first().toBool(), false);
        QCOMPARE(ClientUserInfo::instance()->roomId(), QString());
    }

    void openAndQuitBecomeSignals()
    {
        QSignalSpy open(process.data(), &Process::chatRoomOpen);
        QSignalSpy quit(process.data(), &Process::appQuit);

        // Duplicates are not merged. AppQuit is sent last, so once it is seen, every earlier frame
        // has been handled in order.
        parent->send(ChatRoomOpenMessage::make(QStringLiteral("g1")));
        parent->send(ChatRoomOpenMessage::make(QStringLiteral("g1")));
        parent->send(ChatRoomOpenMessage::make(QString()));
        parent->send(VMessage(VMessage::AppQuit, {}));

        QTRY_COMPARE(quit.count(), 1);
        QCOMPARE(open.count(), 3);
        QCOMPARE(open.at(0).first().toString(), QStringLiteral("g1"));
        QCOMPARE(open.at(1).first().toString(), QStringLiteral("g1"));
        // An empty id is passed on as is; the application ignores it.
        QCOMPARE(open.at(2).first().toString(), QString());
    }

    void otherTypesAreNotHandled_data()
    {
        QTest::addColumn<quint32>("type");
        // Each row is named after its decimal type value.
        for (quint32 type : {0u, 21u, 23u, 501u, 5999u, 6001u, 0xFFFFFFFFu})
            QTest::newRow(QByteArray::number(type).constData()) << type;
    }

    void otherTypesAreNotHandled()
    {
        QFETCH(quint32, type);
        QSignalSpy login(process.data(), &Process::loginStatusChanged);
        QSignalSpy user(process.data(), &Process::userInfoUpdate);
        QSignalSpy open(process.data(), &Process::chatRoomOpen);
        QSignalSpy quit(process.data(), &Process::appQuit);

        // The payload carries keys that handled types read, so a misrouted message would show up
        // as a signal.
        const VMessage message(type, QJsonObject{{"groupId", "g1"}, {"token", "x"}});
        QCOMPARE(process->onMessageReceived(message), false);

        // Through the channel too, followed by a known message to show the
        // stream goes on.
        parent->send(message);
        // A known frame after the unknown one shows the reader kept parsing the stream.
        parent->send(ChatRoomOpenMessage::make(QStringLiteral("after")));
        QTRY_COMPARE(open.count(), 1);
        QCOMPARE(open.first().first().toString(), QStringLiteral("after"));
        QCOMPARE(login.count() + user.count() + quit.count(), 0);
    }

    void aRestartedParentIsFoundAgain()
    {
        QSignalSpy open(process.data(), &Process::chatRoomOpen);
        // The Process has to reconnect by itself. The 300 ms pause lets it notice the disconnect
        // before the server comes back under the same name.
        parent->shutDown();
        QTest::qWait(300);
        parent->listen();
        QVERIFY(parent->waitForChild());

        parent->send(ChatRoomOpenMessage::make(QStringLiteral("g2")));
        QTRY_COMPARE(open.count(), 1);
        QCOMPARE(open.first().first().toString(), QStringLiteral("g2"));
    }

    void nothingIsEverWrittenToTheParent()
    {
        QSignalSpy quit(process.data(), &Process::appQuit);
        parent->send(LoginMessage::make(loginMap("t", QDateTime::currentSecsSinceEpoch() + 60)));
        parent->send(UserInfoMessage::make(QStringLiteral("1"), true));
        parent->send(ChatRoomOpenMessage::make(QStringLiteral("g")));
        parent->send(VMessage(VMessage::AppQuit, {}));
        QTRY_COMPARE(quit.count(), 1);
        QTest::qWait(100);
        // After every handled message type, the child side must not have written any byte back to
        // the parent.
        QCOMPARE(parent->child()->bytesAvailable(), qint64(0));
        QVERIFY(parent->child()->readAll().isEmpty());
    }

private:
    QString name;
    QScopedPointer<FakeParent> parent;
    QScopedPointer<Process> process;
};

// Runs under a QCoreApplication, since no GUI is needed.
QTEST_GUILESS_MAIN(TestProcess)
#include "tst_process.moc"
