// Faults of a member's connection on the real local stack, with two members'
// rooms in processes of their own: one member cut off again and again, cut
// again while it comes back, and signatures that expire, also with the
// platform service away as the room asks it for a fresh one.
#include "faults_fixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <QTest>

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The longest wait of the IM library's reconnect back-off (its cap), and
// what a login and the catch-up after it may take on a loaded machine: a
// member cut is back and shows what it missed within their sum.
const int kBackoffCapMs = 30000;
const int kComingBackMs = 15000;

// When the member is cut a second time.
enum class SecondCut {
    AsSoonAsBack,   // its connection is there again (the library logs in on it)
    WhileLoggingIn, // the reconnect was refused and the room logs in again
    WhileFillingGap // logged in again, the room reads back what it missed
};

} // namespace

Q_DECLARE_METATYPE(SecondCut)

class TestConnectionFaults : public FaultsFixture
{
    Q_OBJECT

private:
    // The local ports of the member's open connections to the IM server,
    // read from /proc (the member's socket descriptors, then the kernel's
    // table of TCP sockets): quick enough to catch a connection within a
    // login, which asking `ss` for owners (a walk over every process) is not.
    QList<quint16> imConnectionPortsOf(const HarnessProcess& member) const
    {
        QSet<QString> inodes;
        const QByteArray fdDir = QString("/proc/%1/fd").arg(member.pid()).toLocal8Bit();
        if (DIR* fds = ::opendir(fdDir.constData())) {
            while (const dirent* fd = ::readdir(fds)) {
                char target[64];
                const ssize_t n = ::readlinkat(::dirfd(fds), fd->d_name, target, sizeof target - 1);
                if (n <= 0)
                    continue;
                const QByteArray link(target, int(n));
                const QByteArray prefix("socket:[");
                if (link.startsWith(prefix) && link.endsWith(']'))
                    inodes.insert(QString::fromLatin1(link.mid(prefix.size(), link.size() - prefix.size() - 1)));
            }
            ::closedir(fds);
        }
        QList<quint16> ports;
        QFile table("/proc/net/tcp");
        if (inodes.isEmpty() || !table.open(QIODevice::ReadOnly))
            return ports;
        const QString serverPort = QString("%1").arg(stack.server->c2sPort(), 4, 16, QChar('0')).toUpper();
        const QString established = "01";
        for (const QString& line : QString::fromLatin1(table.readAll()).split('\n').mid(1)) {
            const QStringList f = line.simplified().split(' ');
            // sl local remote state queues timer retransmits uid timeout inode
            if (f.size() < 10 || f.at(2).section(':', 1) != serverPort || f.at(3) != established
                || !inodes.contains(f.at(9)))
                continue;
            ports.append(quint16(f.at(1).section(':', 1).toUInt(nullptr, 16)));
        }
        return ports;
    }

    // Resets the member's connections to the IM server from outside: only
    // the sockets of that member's process (found by its pid).
    int cutImConnection(const HarnessProcess& member)
    {
        int cut = 0;
        for (const quint16 port : imConnectionPortsOf(member))
            cut += destroyLoopbackSocket(port, stack.server->c2sPort());
        return cut;
    }

    // A socket listening on 127.0.0.1:port, which it shares as the platform
    // service does (the members' processes keep the service's old socket,
    // no longer listening); -1 on failure.
    static int listenSharing(quint16 port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
            || ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0
            || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        return fd;
    }

    // What `ss -K` does, without starting a process (which takes longer than
    // a login on loopback): asks the kernel to reset the TCP socket
    // 127.0.0.1:localPort -> 127.0.0.1:remotePort.
    static bool destroyLoopbackSocket(quint16 localPort, quint16 remotePort)
    {
        const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (fd < 0)
            return false;
        struct
        {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } message{};
        message.header.nlmsg_len = sizeof message;
        message.header.nlmsg_type = SOCK_DESTROY;
        message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
        message.request.sdiag_family = AF_INET;
        message.request.sdiag_protocol = IPPROTO_TCP;
        message.request.idiag_states = ~0u;
        message.request.id.idiag_sport = htons(localPort);
        message.request.id.idiag_dport = htons(remotePort);
        message.request.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
        message.request.id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
        message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
        message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
        bool done = ::send(fd, &message, sizeof message, 0) == ssize_t(sizeof message);
        if (done) {
            char answer[256];
            const ssize_t n = ::recv(fd, answer, sizeof answer, 0);
            const auto* reply = reinterpret_cast<const nlmsghdr*>(answer);
            done = n >= ssize_t(sizeof(nlmsghdr) + sizeof(nlmsgerr)) && reply->nlmsg_type == NLMSG_ERROR
                   && reinterpret_cast<const nlmsgerr*>(NLMSG_DATA(reply))->error == 0;
        }
        ::close(fd);
        return done;
    }

    // Cuts the member's connection as soon as there is one and ready(the
    // connections seen so far) holds; false when none came within timeoutMs.
    // The sockets are looked at every half millisecond, the members' output
    // read every few, so that a login on loopback (some tens of
    // milliseconds) is caught while it runs.
    bool cutOnceConnected(const HarnessProcess& member, const std::function<bool(int seen)>& ready, int timeoutMs)
    {
        QSet<quint16> seen;
        QElapsedTimer waited, sinceEvents;
        waited.start();
        sinceEvents.start();
        while (waited.elapsed() < timeoutMs) {
            const QList<quint16> ports = imConnectionPortsOf(member);
            for (const quint16 port : ports)
                seen.insert(port);
            if (!ports.isEmpty() && ready(seen.size()) && cutImConnection(member) > 0)
                return true;
            if (sinceEvents.elapsed() >= 5) {
                QCoreApplication::processEvents();
                sinceEvents.start();
            } else {
                QThread::usleep(500);
            }
        }
        return false;
    }

    // The index of the member's first event `name` from `from` on (a login
    // only when it succeeded); -1 when there is none yet.
    static int eventIndex(const HarnessProcess& member, int from, const QString& name)
    {
        for (int i = std::max(from, 0); i < member.events.size(); ++i) {
            const QJsonObject e = member.events.at(i);
            if (e.value("event").toString() == name && (name != "imLogin" || e.value("code").toInt() == 0))
                return i;
        }
        return -1;
    }

    // Waits until the member's last successful login is older than a
    // signature lives, so that its next reconnect is refused.
    void waitForSignatureToExpire(HarnessProcess& member)
    {
        QTRY_VERIFY_WITH_TIMEOUT(loginStatusOf(member) == kLoggedIn, 60000);
        const qint64 sinceLogin = QDateTime::currentMSecsSinceEpoch() - lastLoginAtMs(member);
        const qint64 remaining = (kSignatureSeconds + 2) * 1000 - sinceLogin;
        if (remaining > 0)
            QTest::qWait(int(remaining));
    }

    // When the member's last successful login (the "imLogin" event) reached us.
    static qint64 lastLoginAtMs(const HarnessProcess& member)
    {
        for (int i = member.events.size() - 1; i >= 0; --i) {
            const QJsonObject e = member.events.at(i);
            if (e.value("event").toString() == "imLogin" && e.value("code").toInt() == 0)
                return member.receivedAtMs.at(i);
        }
        return 0;
    }

private slots:
    void cutOneMemberRepeatedly()
    {
        QStringList v, m;
        int cuts = 0;
        int nextCutAt = 0;
        // A message every 80 ms. The member is cut again once it is back
        // and has caught up (it shows the message sent six beats ago, which
        // it holds back until what it missed is in; its reconnects are
        // spread over seconds by design), three times in all; twenty more
        // messages follow.
        const auto caughtUp = [&] {
            return m.size() >= 6 && textsInOrder(rowsOf(viewer), "cut-m-").contains(m.at(m.size() - 6));
        };
        for (int i = 0, lastCut = -1; i < 600 && (lastCut < 0 || cuts < 3 || i < lastCut + 20); ++i) {
            const QString text = QString("cut-m-%1").arg(i, 3, 10, QChar('0'));
            moderator.command({{"cmd", "send"}, {"text", text}});
            m.append(text);
            if (cuts < 3 && i >= nextCutAt && caughtUp() && cutImConnection(viewer) > 0) {
                cuts += 1;
                lastCut = i;
                nextCutAt = i + 6;
            }
            QTest::qWait(80);
        }
        QVERIFY2(cuts >= 3, qPrintable(QString("%1 cuts").arg(cuts)));
        settleAndCheck("one member cut repeatedly", "cut-v-", v, "cut-m-", m);
        // In order at the member that was cut.
        QStringList received = textsInOrder(rowsOf(viewer), "cut-m-");
        QCOMPARE(received, m);
    }

    // The member is cut, misses a burst, and is cut again at the moment its
    // coming back is most fragile. What it shows in the end: every message
    // once, in the order the room took them, and it is back within the
    // back-off's longest wait (plus a login), never stuck logged out.
    void cutAgainWhileComingBack_data()
    {
        QTest::addColumn<SecondCut>("moment");
        QTest::newRow("as soon as it is back") << SecondCut::AsSoonAsBack;
        QTest::newRow("while it logs in again") << SecondCut::WhileLoggingIn;
        QTest::newRow("while it fills its gap") << SecondCut::WhileFillingGap;
    }

    void cutAgainWhileComingBack()
    {
        QFETCH(SecondCut, moment);
        const QString prefix = QString("again%1-m-").arg(int(moment));
        // More than a page of the room's read-back and of the archive's.
        const int kMissed = 150;
        if (moment != SecondCut::AsSoonAsBack)
            waitForSignatureToExpire(viewer);
        QStringList v, m;
        auto say = [&](int count) {
            for (int i = 0; i < count; ++i) {
                const QString text = prefix + QString("%1").arg(m.size(), 3, 10, QChar('0'));
                moderator.command({{"cmd", "send"}, {"text", text}});
                m.append(text);
            }
        };
        const int cutFrom = viewer.eventCount();
        QVERIFY(cutImConnection(viewer) > 0);
        say(kMissed);
        // The moment: the first connection after the cut; the login's, after
        // the reconnect was refused (the second connection, or the first
        // once the room asked for a fresh signature); the one the room reads
        // back its gap on, once it has the group's info (asked for as it
        // starts reading).
        const std::function<bool(int)> ready = [&](int seen) {
            switch (moment) {
            case SecondCut::WhileLoggingIn:
                return seen > 1 || eventIndex(viewer, cutFrom, "signatureRefused") >= 0;
            case SecondCut::WhileFillingGap: {
                const int login = eventIndex(viewer, cutFrom, "imLogin");
                return login >= 0 && eventIndex(viewer, login, "groupName") >= 0;
            }
            default:
                return true;
            }
        };
        QVERIFY(cutOnceConnected(viewer, ready, kBackoffCapMs + kComingBackMs));
        QElapsedTimer sinceSecondCut;
        sinceSecondCut.start();
        say(10);
        const QString last = m.last();
        const bool back = QTest::qWaitFor(
            [&] { return loginStatusOf(viewer) == kLoggedIn && textsInOrder(rowsOf(viewer), prefix).contains(last); },
            kBackoffCapMs + kComingBackMs);
        qInfo("cut again %s: %s %lld ms after the second cut", QTest::currentDataTag(),
              back ? "back and caught up" : "still not back", sinceSecondCut.elapsed());
        QVERIFY2(back, "the member was not back within the back-off's longest wait");
        settleAndCheck(QTest::currentDataTag(), "again-v-", v, prefix, m);
        QCOMPARE(textsInOrder(rowsOf(viewer), prefix), m);
    }

    // The platform service is away as the room asks it for a fresh
    // signature after a refused reconnect: the room asks again, spaced by
    // its back-off, and logs in once the service is back.
    void signatureRenewalOutlastsThePlatformServiceAway()
    {
        waitForSignatureToExpire(viewer);
        // In the service's place, a listener that closes every connection
        // unanswered, as a service going down would.
        const quint16 apiPort = quint16(QUrl(QString::fromStdString(stack.publicUrl)).port());
        stack.stopService();
        QTcpServer away;
        QVERIFY(away.setSocketDescriptor(listenSharing(apiPort)));
        int turnedAway = 0;
        connect(&away, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* socket = away.nextPendingConnection()) {
                ++turnedAway;
                socket->abort();
                socket->deleteLater();
            }
        });
        const int from = viewer.eventCount();
        QVERIFY(cutImConnection(viewer) > 0);
        QVERIFY(!viewer.waitForEvent("signatureRefused", from, kBackoffCapMs + kComingBackMs).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(turnedAway > 0, kComingBackMs);
        away.close();
        QVERIFY(stack.restartService());
        QStringList v, m;
        for (int i = 0; i < 5; ++i) {
            m.append(QString("away-m-%1").arg(i));
            moderator.command({{"cmd", "send"}, {"text", m.last()}});
        }
        QElapsedTimer sinceBack;
        sinceBack.start();
        QTRY_VERIFY_WITH_TIMEOUT(eventIndex(viewer, from, "imLogin") >= 0, kBackoffCapMs + kComingBackMs);
        qInfo("signature renewed %lld ms after the service came back, %d requests turned away meanwhile",
              sinceBack.elapsed(), turnedAway);
        settleAndCheck("signature renewal, platform service away", "away-v-", v, "away-m-", m);
        QCOMPARE(textsInOrder(rowsOf(viewer), "away-m-"), m);
    }

    void expiredSignatureRenewedOnReconnect()
    {
        // Older than the signature's validity: a reconnect is refused and the
        // room must log in again with a fresh one.
        QTest::qWait((kSignatureSeconds + 2) * 1000);
        const int from = viewer.eventCount();
        QStringList v, m;
        QVERIFY(cutImConnection(viewer) > 0);
        for (int i = 0; i < 10; ++i) {
            const QString text = QString("sig-m-%1").arg(i);
            moderator.command({{"cmd", "send"}, {"text", text}});
            m.append(text);
            QTest::qWait(300);
        }
        const QJsonObject relogin = viewer.waitFor(
            [](const QJsonObject& e) { return e.value("event").toString() == "imLogin"; }, from, 30000);
        QVERIFY(!relogin.isEmpty());
        QCOMPARE(relogin.value("code").toInt(), 0);
        settleAndCheck("signature expired, reconnect", "sig-v-", v, "sig-m-", m);
        QCOMPARE(textsInOrder(rowsOf(viewer), "sig-m-"), m);
    }
};

QTEST_GUILESS_MAIN(TestConnectionFaults)
#include "tst_faults_connection.moc"
