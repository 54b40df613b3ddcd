// What a member flooding a group at the full rate of its connection costs
// everyone else: an observer sends 10 messages a second to the group and a
// third member times their arrival, first in a quiet room, then while a
// plain member floods (as many messages in flight as the server takes, each
// text different), once with the room's flood shield and once with it
// turned off for the room (a count no flood reaches). Prints the observer's
// latency (p50, p99, max), the flooder's messages accepted and refused, and
// the load average. Figures, not a test.
//
//   bench_pace_flood [--seconds N]     seconds per phase (default 20)
//
// The observer is an administrator of the group, so that the shield never
// holds the probe itself; members pass the same two table reads per message.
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
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

using bench_members::loadAverage;
using bench_members::loginAndJoin;
using bench_members::textMessage;
using bench_members::textsOf;

const quint64 kAppId = 1400000889;
const QString kGroup = QStringLiteral("pace");
const int kProbeRate = 10;       // observer messages a second
const int kFloodInFlight = 100;  // the flooder's sends awaiting an answer

struct Flooder
{
    ImClient client;
    bool on = false;
    int inFlight = 0, sent = 0, accepted = 0, refused = 0, failed = 0;

    void keepFull()
    {
        while (on && inFlight < kFloodInFlight) {
            ++inFlight;
            client.sendMessage(kGroup, 2, textMessage(QString("flood %1").arg(sent++)),
                               [this](int code, const QString&, const QByteArray&) {
                                   --inFlight;
                                   if (code == imsdk::kOk)
                                       ++accepted;
                                   else if (code == imsdk::kErrFloodLimit || code == imsdk::kErrRepeatedText)
                                       ++refused;
                                   else
                                       ++failed;
                               });
        }
    }
};

// One phase: the observer's probes for `seconds`, the flooder going if `flood`.
void phase(const char* name, ImClient& observer, const QHash<QString, qint64>& arrivals, const QElapsedTimer& clock,
           Flooder& flooder, bool flood, int seconds)
{
    flooder.sent = flooder.accepted = flooder.refused = flooder.failed = 0;
    flooder.on = flood;
    QHash<QString, qint64> sentAt;
    const qint64 start = clock.elapsed();
    const int count = seconds * kProbeRate;
    for (int i = 0; i < count; ++i) {
        const qint64 due = start + qint64(i) * 1000 / kProbeRate;
        while (clock.elapsed() < due) {
            flooder.keepFull();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        const QString text = QString("%1 probe %2").arg(name).arg(i);
        sentAt.insert(text, clock.elapsed());
        observer.sendMessage(kGroup, 2, textMessage(text), nullptr);
    }
    flooder.on = false;
    const double floodSeconds = (clock.elapsed() - start) / 1000.0;
    static_cast<void>(QTest::qWaitFor([&] {
        for (auto it = sentAt.cbegin(); it != sentAt.cend(); ++it)
            if (!arrivals.contains(it.key()))
                return false;
        return flooder.inFlight == 0;
    }, 60000));
    QVector<qint64> delays;
    for (auto it = sentAt.cbegin(); it != sentAt.cend(); ++it)
        if (arrivals.contains(it.key()))
            delays.append(arrivals.value(it.key()) - it.value());
    std::sort(delays.begin(), delays.end());
    const auto pct = [&](double p) {
        return delays.isEmpty() ? -1 : delays.at(std::min<int>(delays.size() - 1, int(p * delays.size())));
    };
    std::printf("%-22s probes %3d/%3d  latency p50 %4lld ms  p99 %4lld ms  max %4lld ms", name, int(delays.size()),
                count, pct(0.50), pct(0.99), delays.isEmpty() ? -1LL : delays.last());
    if (flood)
        std::printf("  flooder: %d sent (%.0f/s), %d accepted, %d refused, %d failed", flooder.sent,
                    flooder.sent / floodSeconds, flooder.accepted, flooder.refused, flooder.failed);
    std::printf("  load %s\n", qPrintable(loadAverage()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int seconds = bench_members::argument(args, "--seconds", 20);
    QTemporaryDir dir;
    // The shield as deployed: 20 messages of a member in 10 s, no repeat within 30 s.
    EjabberdFixture::Options options;
    options.floodCount = 20;
    options.repeatWindowSeconds = 30;
    EjabberdFixture server(options);
    if (!bench_members::startServerForLibrary(server, dir.filePath("environments.ini"), kAppId))
        return 1;
    if (!server.createRoom(kGroup) || !server.setAffiliation(kGroup, "observer", "admin")
        || !server.setAffiliation(kGroup, "flooder", "member") || !server.setAffiliation(kGroup, "reader", "member")) {
        std::fprintf(stderr, "room not set up\n");
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    ImClient observer, reader;
    Flooder flooder;
    for (ImClient* c : {&observer, &reader, &flooder.client})
        c->init(kAppId, "{}");
    QHash<QString, qint64> arrivals;
    reader.setNewMessageListener([&](const QByteArray& json) {
        for (const QString& text : textsOf(json))
            if (text.contains(" probe "))
                arrivals.insert(text, clock.elapsed());
    });
    if (!loginAndJoin(observer, "observer", server.mintJwt("observer", 3600), kGroup)
        || !loginAndJoin(reader, "reader", server.mintJwt("reader", 3600), kGroup)
        || !loginAndJoin(flooder.client, "flooder", server.mintJwt("flooder", 3600), kGroup)) {
        std::fprintf(stderr, "members could not log in and join\n");
        return 1;
    }
    std::printf("observer at %d msg/s to a reader, %d s a phase; flooder keeps %d sends in flight\n", kProbeRate,
                seconds, kFloodInFlight);
    phase("quiet room", observer, arrivals, clock, flooder, false, seconds);
    phase("flood, shield on", observer, arrivals, clock, flooder, true, seconds);
    const auto off = server.callApi("velmo_set_flood_count", {{"name", kGroup}, {"service", server.mucDomain()},
                                                              {"count", 1000000}});
    if (!off.ok) {
        std::fprintf(stderr, "flood count not set: %s\n", qPrintable(off.error));
        return 1;
    }
    phase("flood, shield off", observer, arrivals, clock, flooder, true, seconds);
    return 0;
}
