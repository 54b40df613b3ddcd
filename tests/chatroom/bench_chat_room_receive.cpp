// Figures, not a test: live messages from the IM library's JSON to appended
// rows. Each message is a text with two emoticons and one platform link,
// fed through the library's new-message listener as the service would.
#include "chatroom/chat_room.h"
#include "room_fixture.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <cstdio>
#include <imsdk_double.h>
#include <malloc.h>

namespace {

size_t heapInUse()
{
    malloc_trim(0);
    return mallinfo2().uordblks;
}

QList<QByteArray> batches(int count, quint64 firstId, const QString& host)
{
    QList<QByteArray> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString text = QStringLiteral("good evening [smile] everyone, the stream is on "
                                            "%1/%2 come along [cry]")
                                 .arg(host)
                                 .arg(8800 + i % 100);
        out << sdk_json::array(sdk_json::message(firstId + i, QJsonArray{sdk_json::textElem(text)}));
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    RoomFixture fixture;
    if (!fixture.setUp()) {
        std::fprintf(stderr, "set-up failed\n");
        return 1;
    }
    auto room = fixture.joinedRoom();
    // Each message's live-room card request is started too, as in use;
    // the replies are not waited for.
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 50000;
    // "--foreign-link": a link outside the platform, so no anchor and no card.
    const bool foreign = argc > 2 && QByteArray(argv[2]) == "--foreign-link";
    const QString host = foreign ? QStringLiteral("https://example.org") : QString::fromLatin1(RoomFixture::kLiveHost);
    const QList<QByteArray> warm = batches(1000, 1, host);
    for (const QByteArray& json : warm)
        imsdk_double::fireNewMessages(json);

    const QList<QByteArray> input = batches(count, 100000, host);
    const size_t before = heapInUse();
    QElapsedTimer timer;
    timer.start();
    for (const QByteArray& json : input)
        imsdk_double::fireNewMessages(json);
    const qint64 ns = timer.nsecsElapsed();
    const size_t after = heapInUse();

    const ChatMessage& last = room->messageList()->messageAt(room->messageList()->rowCount() - 1);
    std::printf("messages: %d, link type of the last row: %d\n", count, last.linkType);
    std::printf("live messages: %.0f msgs/s (%.2f us each)\n", count * 1e9 / ns, ns / 1e3 / count);
    std::printf("memory per row: %.0f bytes\n", double(after - before) / count);
    room->leave();
    return 0;
}
