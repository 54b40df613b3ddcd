// What a burst of logins costs the members already on a node: two resident
// members talk (10 probe messages a second from one to the other) while N
// more members log in and join the same group, as the members of a node
// that died come over to this one. Prints how long the burst took to be
// in (logins and joins a second), how many logins the node turned away as
// busy, the residents' probe latency (p50, p99, max) before and during the
// burst, and the load average. Figures, not a test.
//
//   bench_login_burst [--members N] [--cap C] [--spread-ms S]
//     N  members in the burst (default 300)
//     C  the node's logins in progress (default 100; 0 turns the cap off)
//     S  each member starts its login at a random moment within S ms, as
//        the reconnect back-off spreads them (default 3000; 0: all at once)
#include "bench_members.h"
#include "ejabberd_fixture.h"
#include "im_client.h"
#include "im_codes.h"

#include <velmoclient/api_manager.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using bench_members::argument;
using bench_members::loadAverage;
using bench_members::loginAndJoin;
using bench_members::textMessage;
using bench_members::textsOf;

const quint64 kAppId = 1400000890;
const QString kGroup = QStringLiteral("burst");
const int kProbeRate = 10;
const int kQuietSeconds = 5;
const int kBurstTimeoutSeconds = 180;
const int kLoginTries = 10;

struct Newcomer
{
    ImClient client;
    bool in = false;
    bool failed = false;
    int busyAnswers = 0;
    int loginFailures = 0;
};

// The residents' probes while `busy()` holds (or for `seconds` when it is
// null); prints their latency.
void probe(const char* name, ImClient& sender, QHash<QString, qint64>& arrivals, const QElapsedTimer& clock,
           const std::function<bool()>& busy, int seconds)
{
    QHash<QString, qint64> sentAt;
    const qint64 start = clock.elapsed();
    for (int i = 0;; ++i) {
        const qint64 due = start + qint64(i) * 1000 / kProbeRate;
        if (busy ? !busy() || clock.elapsed() - start > kBurstTimeoutSeconds * 1000 : due >= start + seconds * 1000)
            break;
        while (clock.elapsed() < due)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const QString text = QString("%1 probe %2").arg(name).arg(i);
        sentAt.insert(text, clock.elapsed());
        sender.sendMessage(kGroup, 2, textMessage(text), nullptr);
    }
    static_cast<void>(QTest::qWaitFor([&] {
        for (auto it = sentAt.cbegin(); it != sentAt.cend(); ++it)
            if (!arrivals.contains(it.key()))
                return false;
        return true;
    }, 30000));
    QVector<qint64> delays;
    for (auto it = sentAt.cbegin(); it != sentAt.cend(); ++it)
        if (arrivals.contains(it.key()))
            delays.append(arrivals.value(it.key()) - it.value());
    std::sort(delays.begin(), delays.end());
    const auto pct = [&](double p) {
        return delays.isEmpty() ? -1 : delays.at(std::min<int>(delays.size() - 1, int(p * delays.size())));
    };
    std::printf("%-8s residents' probes %4d/%4d  p50 %5lld ms  p99 %5lld ms  max %5lld ms  load %s\n", name,
                int(delays.size()), int(sentAt.size()), pct(0.50), pct(0.99), delays.isEmpty() ? -1LL : delays.last(),
                qPrintable(loadAverage()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int members = argument(args, "--members", 300);
    const int cap = argument(args, "--cap", 100);
    const int spreadMs = argument(args, "--spread-ms", 3000);
    QTemporaryDir dir;
    EjabberdFixture::Options options;
    options.loginsInProgress = cap;
    options.loginRetrySeconds = 3;
    EjabberdFixture server(options);
    if (!bench_members::startServerForLibrary(server, dir.filePath("environments.ini"), kAppId))
        return 1;
    if (!server.createRoom(kGroup)) {
        std::fprintf(stderr, "room not set up\n");
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    ImClient sender, reader;
    for (ImClient* c : {&sender, &reader})
        c->init(kAppId, "{}");
    QHash<QString, qint64> arrivals;
    reader.setNewMessageListener([&](const QByteArray& json) {
        for (const QString& text : textsOf(json))
            if (text.contains(" probe "))
                arrivals.insert(text, clock.elapsed());
    });
    if (!loginAndJoin(sender, "resident1", server.mintJwt("resident1", 3600), kGroup)
        || !loginAndJoin(reader, "resident2", server.mintJwt("resident2", 3600), kGroup)) {
        std::fprintf(stderr, "residents could not log in and join\n");
        return 1;
    }
    std::printf("%d members log in and join, spread over %d ms; logins in progress capped at %d (0: off)\n", members,
                spreadMs, cap);
    probe("quiet", sender, arrivals, clock, nullptr, kQuietSeconds);

    std::vector<std::unique_ptr<Newcomer>> burst;
    int in = 0, failed = 0;
    QMap<int, int> failureCodes; // failed login attempts by code
    const qint64 burstStart = clock.elapsed();
    qint64 lastInMs = burstStart;
    for (int i = 0; i < members; ++i) {
        burst.push_back(std::make_unique<Newcomer>());
        Newcomer* n = burst.back().get();
        n->client.init(kAppId, "{}");
        n->client.setNetworkListener([n](int, int code, const QString&) {
            if (code == imsdk::kErrServerBusy)
                ++n->busyAnswers;
        });
        const QString user = QString("newcomer%1").arg(i);
        const QString sig = server.mintJwt(user, 3600);
        const int startMs = spreadMs > 0 ? int(QRandomGenerator::global()->bounded(spreadMs + 1)) : 0;
        // A login that fails (a connection attempt that stalled under the
        // load) is tried again after a random wait, as a reconnect would be.
        auto attempt = std::make_shared<std::function<void()>>();
        *attempt = [n, user, sig, &in, &failed, &clock, &lastInMs, &failureCodes, attempt] {
            n->client.login(user, sig, [n, &in, &failed, &clock, &lastInMs, &failureCodes, attempt](
                                           int code, const QString&, const QByteArray&) {
                if (code != imsdk::kOk) {
                    ++failureCodes[code];
                    if (++n->loginFailures < kLoginTries) {
                        QTimer::singleShot(int(QRandomGenerator::global()->bounded(3000)), *attempt);
                        return;
                    }
                    ++failed;
                    return;
                }
                n->client.joinGroup(kGroup, "hello", [n, &in, &failed, &clock, &lastInMs](int joined, const QString&,
                                                                                          const QByteArray&) {
                    n->in = joined == imsdk::kOk;
                    ++(n->in ? in : failed);
                    lastInMs = clock.elapsed();
                });
            });
        };
        QTimer::singleShot(startMs, &app, *attempt);
    }
    probe("burst", sender, arrivals, clock, [&] { return in + failed < members; }, 0);
    int busyAnswers = 0;
    for (const auto& n : burst)
        busyAnswers += n->busyAnswers;
    const double seconds = (lastInMs - burstStart) / 1000.0;
    std::printf("burst: %d of %d in the group after %.1f s (%.0f logins and joins a second), %d failed, "
                "%d busy answers  load %s\n",
                in, members, seconds, seconds > 0 ? in / seconds : 0.0, failed, busyAnswers,
                qPrintable(loadAverage()));
    for (auto it = failureCodes.cbegin(); it != failureCodes.cend(); ++it)
        std::printf("  login attempts failed with %d: %d\n", it.key(), it.value());
    return 0;
}
