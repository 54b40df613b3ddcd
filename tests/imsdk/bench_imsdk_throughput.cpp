// Throughput and latency of one group on a private server: how many messages
// per second one sender gets through to a second client without loss, and
// the send-to-receive latency at 100 messages per second; and what the
// library spends reading one received message, a plain one of a standard
// client against one of ours. Prints figures.
//
//   bench_imsdk_throughput                      a private single server
//   bench_imsdk_throughput --cluster STATE_DIR  a running cluster of the local
//       stack (VELMO_IM_NODES=2 devstack/stack up): senders on node 1, the
//       receiver on node 2
#include "bench_members.h"
#include "ejabberd_fixture.h"
#include "group_message_reader.h"
#include "im_client.h"
#include "iq_channel.h"
#include "message_codec.h"
#include "message_json.h"
#include "profile_cache.h"
#include "stanza_tap.h"

#include <velmoclient/api_manager.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <QXmppClient.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

using bench_members::loginAndJoin;
using bench_members::textMessage;

// Application id for the senders' environment. In cluster mode the receiver uses kAppId + 1, whose
// environment entry is written for node 2.
const quint64 kAppId = 1400000888;

// Collects arrivals for throughput and latency alike. Keys are message texts, so each text must be
// unique across runs; the tag plus index gives that.
struct Receiver
{
    ImClient client;
    QHash<QString, qint64> arrivals; // text -> ms since the clock's start
    // Points at main's clock, so latency stamps sends on the same timeline as arrivals. latency
    // dereferences it, so it must be set first.
    const QElapsedTimer* clock = nullptr;
};

// Sends `count` messages keeping at most `window` in flight; returns messages
// per second until the receiver had them all (0 on loss).
double throughput(ImClient& sender, Receiver& receiver, const QString& group, const QString& tag, int count, int window)
{
    int inFlight = 0, sent = 0, failed = 0;
    QElapsedTimer timer;
    timer.start();
    while (sent < count) {
        // With `window` sends unanswered, only a completion frees a slot. The loop runs events for
        // up to 5 ms and checks again, sending nothing meanwhile.
        if (inFlight >= window) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            continue;
        }
        ++inFlight;
        // sent++ in the argument numbers the texts "tag 0" through "tag count-1".
        sender.sendMessage(group, 2, textMessage(QString("%1 %2").arg(tag).arg(sent++)),
                           [&](int code, const QString&, const QByteArray&) {
                               --inFlight;
                               failed += code != 0;
                           });
    }
    // arrivals holds every run's texts, so only keys with this run's tag and a space are counted.
    auto received = [&] {
        int n = 0;
        for (auto it = receiver.arrivals.cbegin(); it != receiver.arrivals.cend(); ++it)
            n += it.key().startsWith(tag + ' ');
        return n;
    };
    // The timer started before the first send, so seconds covers sending and delivery. Example:
    // 1000 messages all in after 4 s gives 250 msg/s.
    const bool all = QTest::qWaitFor([&] { return received() == count; }, 120000);
    const double seconds = timer.elapsed() / 1000.0;
    if (!all || failed)
        std::printf("  %s: %d of %d received, %d sends failed\n", qPrintable(tag), received(), count, failed);
    // A single failed send yields 0 even if every text arrived.
    return all && !failed ? count / seconds : 0;
}

// Sends `count` messages at `rate` a second and prints the percentiles of send-to-arrival delay.
// At 100 msg/s, message 37 is due 370 ms after start.
void latency(ImClient& sender, Receiver& receiver, const QString& group, const QString& tag, int count, int rate)
{
    QHash<QString, qint64> sentAt;
    const QElapsedTimer& clock = *receiver.clock;
    const qint64 start = clock.elapsed();
    for (int i = 0; i < count; ++i) {
        const qint64 due = start + qint64(i) * 1000 / rate;
        while (clock.elapsed() < due)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const QString text = QString("%1 %2").arg(tag).arg(i);
        // Stamped when the send actually happens, so time spent waiting for the due moment is not
        // counted as latency.
        sentAt.insert(text, clock.elapsed());
        sender.sendMessage(group, 2, textMessage(text), nullptr);
    }
    // The wait's outcome is ignored; texts still missing after 60 s are just left out of the
    // delays.
    static_cast<void>(QTest::qWaitFor([&] {
        for (auto it = sentAt.cbegin(); it != sentAt.cend(); ++it)
            if (!receiver.arrivals.contains(it.key()))
                return false;
        return true;
    }, 60000));
    QVector<qint64> delays;
    for (auto it = sentAt.cbegin(); it != sentAt.cend(); ++it) {
        if (receiver.arrivals.contains(it.key()))
            delays.append(receiver.arrivals.value(it.key()) - it.value());
    }
    std::sort(delays.begin(), delays.end());
    if (delays.isEmpty()) {
        std::printf("  %s: nothing received\n", qPrintable(tag));
        return;
    }
    // Index is p times the count, floored and clamped to the last. With 1000 delays, p50 is index
    // 500 and p99 is 990; with one delay, both are index 0.
    const auto pct = [&](double p) { return delays.at(std::min<int>(delays.size() - 1, int(p * delays.size()))); };
    std::printf("  %s at %d msg/s: %d of %d received, latency p50 %lld ms, p99 %lld ms, max %lld ms\n",
                qPrintable(tag), rate, int(delays.size()), count, pct(0.50), pct(0.99), delays.last());
}

// Counts CPU time of the calling thread only, so blocking and other threads' work are excluded.
double threadCpuMicroseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// CPU microseconds per message for the library's reading of a received
// group message as the connection hands it over: the stanza's DOM, the
// reader, and the caller's JSON. No network or TLS.
double receiveCost(const QString& stanzaXml, int count)
{
    // Session, client, tap and IQ channel exist only to build the ProfileCache that
    // MessageJson::message needs; nothing connects to a server.
    ImSession session;
    QXmppClient client;
    auto* tap = new StanzaTap;
    client.insertExtension(0, tap);
    IqChannel iq(session, &client, tap, nullptr);
    ProfileCache profiles(session, iq);
    int rows = 0;
    const double start = threadCpuMicroseconds();
    for (int i = 0; i < count; ++i) {
        QDomDocument doc;
        // Parsed afresh each iteration with namespace processing on, so the DOM build is part of
        // the cost and the namespaced elements stay distinguishable.
        doc.setContent(stanzaXml, true);
        const QDomElement message = doc.documentElement();
        // The fourth argument grows by one per iteration, so each read gets a different value.
        const GroupStanza s = GroupMessageReader::read(message, "bench", "writer", 1700000000000000ULL + i, {});
        if (s.kind == GroupStanza::Kind::Message)
            rows += !MessageJson::message("bench", s.message, 2, "reader", profiles).isEmpty();
    }
    const double perMessage = (threadCpuMicroseconds() - start) / count;
    // -1 when any stanza failed to become a non-empty message row, so a broken read is not
    // reported as a low cost.
    return rows == count ? perMessage : -1;
}

// Wraps `inner` in a groupchat message that also carries a stanza-id and a sender element, so both
// variants differ only in `inner`.
QString benchStanza(const QString& inner)
{
    return QStringLiteral("<message xmlns='jabber:client' type='groupchat' from='bench@groups.local/writer' "
                          "to='reader@local/desktop' id='m1'>%1"
                          "<stanza-id xmlns='urn:xmpp:sid:0' by='bench@groups.local' id='1700000000000001'/>"
                          "<sender xmlns='urn:velmo:sender:0' role='1'/></message>")
        .arg(inner);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QStringList args = app.arguments();
    const int clusterArg = args.indexOf("--cluster");
    // clusterArg > 0 skips the program name. A --cluster with no directory after it falls back to
    // the single server.
    const bool cluster = clusterArg > 0 && clusterArg + 1 < args.size();
    EjabberdFixture server, receiverNode;
    if (cluster) {
        const QString state = args.at(clusterArg + 1);
        if (!server.attach(state + "/im-node1/ejabberd.env") || !receiverNode.attach(state + "/im-node2/ejabberd.env")) {
            std::fprintf(stderr, "no two-node cluster in %s: %s\n", qPrintable(state), qPrintable(server.errorString()));
            return 1;
        }
    } else if (!server.start()) {
        std::fprintf(stderr, "server did not start: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    const QString ini = dir.filePath("environments.ini");
    server.writeEnvironmentFile(ini, kAppId);
    if (cluster)
        receiverNode.writeEnvironmentFile(ini, kAppId + 1, "node2");
    ApiManager::getInstance()->loadFile(ini);
    // A fresh room per run: a cluster's database outlives the run.
    const QString group = cluster ? QString("bench%1").arg(QDateTime::currentSecsSinceEpoch()) : QString("bench");
    server.createRoom(group);

    QElapsedTimer clock;
    clock.start();
    Receiver receiver;
    receiver.clock = &clock;
    receiver.client.init(cluster ? kAppId + 1 : kAppId, "{}");
    // Only the first element's text is read. Each arrival is stamped with main's clock, the one
    // latency uses for sends.
    receiver.client.setNewMessageListener([&](const QByteArray& json) {
        for (const QJsonValue& v : QJsonDocument::fromJson(json).array()) {
            const QString text = v.toObject().value("message_elem_array").toArray().at(0).toObject()
                                     .value("text_elem_content").toString();
            receiver.arrivals.insert(text, clock.elapsed());
        }
    });
    ImClient user, service;
    user.init(kAppId, "{}");
    service.init(kAppId, "{}");
    // The local part of the admin JID. This account logs in with the admin password instead of a
    // minted token.
    const QString adminUser = server.adminJid().section('@', 0, 0);
    // The receiver joins first, so it is in the group before either sender sends.
    if (!loginAndJoin(receiver.client, "reader", server.mintJwt("reader", 3600), group)
        || !loginAndJoin(user, "writer", server.mintJwt("writer", 3600), group)
        || !loginAndJoin(service, adminUser, server.adminPassword(), group)) {
        std::fprintf(stderr, "login or join failed\n");
        return 1;
    }
    std::printf("one group, one sender, one receiver, loopback, 2 shared cores%s\n",
                cluster ? "; senders on node 1, receiver on node 2 of a two-node cluster on PostgreSQL" : "");
    std::printf("sustained rate, 50 in flight:\n");
    // The shaped user sends 1000 messages; the unshaped account below sends 2000, both with 50 in
    // flight.
    std::printf("  ordinary user (server shaper: 64 KiB/s per client): %.1f msg/s\n",
                throughput(user, receiver, group, "user-burst", 1000, 50));
    std::printf("  unshaped account: %.1f msg/s\n", throughput(service, receiver, group, "svc-burst", 2000, 50));
    std::printf("latency:\n");
    latency(service, receiver, group, "svc-paced", 1000, 100);
    latency(user, receiver, group, "user-paced", 1000, 100);

    const QString text = "see you at eight [smile] https://example.org/show";
    const QJsonArray elems{QJsonObject{{"elem_type", 0}, {"text_elem_content", text}}};
    // Our variant carries the body plus a payload element in the codec's namespace, whose encoded
    // content is escaped as element text. The plain variant below has the body alone.
    const QString ours = benchStanza(
        QStringLiteral("<body>%1</body><payload xmlns='%2'>%3</payload>")
            .arg(text.toHtmlEscaped(), MessageCodec::payloadNamespace(),
                 QString::fromUtf8(MessageCodec::encodePayload(elems, {}, "{\"admin_identity\":1}", 1700000000))
                     .toHtmlEscaped()));
    const QString plain = benchStanza(QStringLiteral("<body>%1</body>").arg(text.toHtmlEscaped()));
    std::printf("receive cost per message (library reading only, 20000 messages):\n");
    std::printf("  ours (payload): %.1f us\n", receiveCost(ours, 20000));
    std::printf("  plain body (standard client): %.1f us\n", receiveCost(plain, 20000));
    return 0;
}
