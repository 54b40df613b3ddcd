// Prints what the message model's lookups and updates cost at 1 000 and
// 100 000 rows, and what one row holds in memory. Run a release build for
// meaningful figures (sanitizers slow every call and hide the heap).

#include "models/message_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <malloc.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Each printed timing is the total elapsed over this many calls.
constexpr int kCalls = 20000;
constexpr qint64 kFirstStamp = 1764700000;

// Bytes in use on the glibc heap via mallinfo2, which exists from glibc 2.33. Elsewhere this
// returns 0, so every memory figure prints as 0.
size_t heapInUse()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}

// A typical shown message: one text part; every tenth a reply, every
// twentieth an own message, every seventh with a picture.
ChatMessage typicalMessage(int n)
{
    ChatMessage m;
    // Ids count up from 7e18, so each row's id is distinct. The echoes in the update timing use
    // 9e18 and up, a range no row uses.
    m.msgUniqueId = 7000000000000000000ULL + quint64(n);
    m.msgId = QStringLiteral("144115%1-%2").arg(n).arg(n * 7919);
    m.msgSeq = quint64(n);
    m.timeStamp = int(kFirstStamp + n);
    m.nickName = QStringLiteral("member%1").arg(n % 500);
    m.uid = QStringLiteral("uid%1").arg(n % 500);
    m.avatar = QStringLiteral("https://img.example.test/avatar/%1.png").arg(n % 500);
    m.msgStatus = 2;
    m.content = {QVariantMap{{"type", 0}, {"content", QStringLiteral("message number %1, hello there").arg(n)},
        {"copyContent", QStringLiteral("message number %1, hello there").arg(n)}}};
    m.firstLineMsg = QStringLiteral("message number %1").arg(n);
    if (n % 7 == 0) {
        m.content.append(QVariantMap{{"type", 1}, {"content", "https://img.example.test/a.png"},
            {"preview", "https://img.example.test/a-large.png"}, {"imgIndex", 0}});
        m.imgCount = 1;
    }
    // n > 0 leaves row 0 out; each reply names the id five below its own.
    if (n % 10 == 0 && n > 0)
        m.customData = {{"replyMsgId", QString::number(m.msgUniqueId - 5)}, {"replyName", "member"}};
    // Selects rows 1, 21, 41 and so on. Only these carry the cloud "time" of n*1000+1, which the
    // update timing reproduces.
    if (n % 20 == 1) {
        m.isSelf = true;
    }
    im_sdk::Message im;
    if (m.isSelf)
        im.cloudCustom = {{"time", QString::number(qint64(n) * 1000 + 1)}};
    im.uniqueId = m.msgUniqueId;
    im.msgId = m.msgId;
    im.seq = m.msgSeq;
    im.serverTime = m.timeStamp;
    // The SDK form as the library writes it (the content keys left out).
    im.raw = {{"message_conv_id", "@TGS#2XQ7YHZHM"}, {"message_conv_type", 2},
        {"message_sender", m.uid}, {"message_msg_id", m.msgId}, {"message_unique_id", qlonglong(m.msgUniqueId)},
        {"message_is_from_self", m.isSelf}, {"message_client_time", m.timeStamp - 1},
        {"message_server_time", m.timeStamp}, {"message_seq", m.msgSeq}, {"message_rand", 2204156013LL + n},
        {"message_status", 2}, {"message_priority", 1}, {"message_is_read", false},
        {"message_is_peer_read", false}, {"message_is_online_msg", false}};
    m.imForm = im_sdk::PackedMessage(im);
    return m;
}

double nsPerCall(const std::function<void(int)>& call)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kCalls; ++i)
        call(i);
    return double(timer.nsecsElapsed()) / kCalls;
}

void measure(int rows)
{
    // All messages are built before the first heap reading, so modelHeap counts only what the
    // model adds on top of them.
    std::vector<ChatMessage> source;
    source.reserve(size_t(rows));
    for (int n = 0; n < rows; ++n)
        source.push_back(typicalMessage(n));

    const size_t heapBefore = heapInUse();
    MessageModel model;
    // Half arrives as history above, half live below, as in a long session.
    for (int n = rows / 2 - 1; n >= 0; --n)
        model.insertAtTop(source[size_t(n)]);
    for (int n = rows / 2; n < rows; ++n)
        model.insertAtBottom(source[size_t(n)]);
    const size_t modelHeap = heapInUse() - heapBefore;

    // A fixed seed picks the same rows on every run. Ids are turned into text before the timed
    // loops, so the conversion is not timed.
    QRandomGenerator random(42);
    std::vector<int> picks(kCalls);
    for (int& p : picks)
        p = int(random.bounded(quint32(rows)));
    std::vector<QString> ids(kCalls);
    for (int i = 0; i < kCalls; ++i)
        ids[size_t(i)] = QString::number(source[size_t(picks[size_t(i)])].msgUniqueId);

    // volatile stops the compiler from dropping lookups whose results are otherwise unused.
    volatile qint64 sink = 0;
    const double position = nsPerCall([&](int i) { sink += model.positionOf(ids[size_t(i)]); });
    const double imMessage = nsPerCall([&](int i) { sink += qint64(model.imMessageOf(ids[size_t(i)]).seq); });
    const double revoke = nsPerCall([&](int i) {
        model.markRevoked(source[size_t(picks[size_t(i)])].msgUniqueId, i % 2 == 0);
    });
    const double link = nsPerCall([&](int i) {
        model.attachLinkInfo({{"msgId", ids[size_t(i)]}, {"type", 3}, {"title", "page"}});
    });
    int ownRows = rows / 20;
    const double update = nsPerCall([&](int i) {
        // Maps each pick onto an own row. With 1000 rows ownRows is 50, so pick 777 gives 777 % 50
        // = 27, then 27*20+1 = 541; the echo carries row 541's stamp and time with a fresh id.
        const int n = int(picks[size_t(i)] % ownRows) * 20 + 1;
        im_sdk::Message echo;
        echo.uniqueId = 9000000000000000000ULL + quint64(i);
        echo.serverTime = kFirstStamp + n;
        echo.status = 2;
        echo.cloudCustom = {{"time", qint64(n) * 1000 + 1}};
        model.updateSentMessage(echo);
    });
    // A rejected send removes its copy near the bottom.
    const double removeRecent = nsPerCall([&](int) {
        // One row is added at the bottom and the row just above it is removed, so the row count
        // stays the same from call to call.
        model.insertAtBottom(source[size_t(rows - 1)]);
        model.removeMessageAt(model.rowCount() - 2);
    });
    // For comparison: the walk that formats every row's id as text until
    // one matches, which the index replaces.
    QElapsedTimer timer;
    timer.start();
    // Each walk is linear in the row count, so far fewer walks are timed than lookups.
    constexpr int kWalks = 200;
    for (int i = 0; i < kWalks; ++i) {
        for (int row = 0; row < model.rowCount(); ++row) {
            if (QString::number(model.messageAt(row).msgUniqueId) == ids[size_t(i)]) {
                sink += row;
                break;
            }
        }
    }
    const double walk = double(timer.nsecsElapsed()) / kWalks;
    (void)sink;

    std::printf("%7d rows: positionOf %7.0f ns  imMessageOf %7.0f ns  markRevoked %7.0f ns  "
                "attachLinkInfo %7.0f ns  updateSentMessage %7.0f ns  append+remove recent %7.0f ns\n",
        rows, position, imMessage, revoke, link, update, removeRecent);
    std::printf("%7d rows: a walk over the rows instead of positionOf %10.0f ns\n", rows, walk);
    // Heap growth while inserting, divided by rows. The messages already existed in source, so
    // their own data is not counted here.
    std::printf("%7d rows: model holds %.0f bytes per row beyond the shared message data\n", rows,
        double(modelHeap) / rows);
}

// Unlike measure, messages are built as they are inserted, so the figure includes each row's own
// data. The model lives in an inner scope and is freed once the line is printed.
void measureRowMemory()
{
    constexpr int kRows = 20000;
    const size_t before = heapInUse();
    {
        MessageModel model;
        for (int n = 0; n < kRows; ++n)
            model.insertAtBottom(typicalMessage(n));
        const size_t total = heapInUse() - before;
        std::printf("sizeof(ChatMessage) %zu bytes (of which im_sdk::Message %zu); a typical row with its own "
                    "data takes %.0f bytes of heap\n",
            sizeof(ChatMessage), sizeof(im_sdk::Message), double(total) / kRows);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (int rows : {1000, 100000})
        measure(rows);
    measureRowMemory();
    return 0;
}
