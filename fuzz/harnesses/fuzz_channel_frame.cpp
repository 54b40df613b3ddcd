// The parent client's channel: frames as they arrive on the local socket,
// whole and one byte at a time (both must give the same messages), then the
// typed accessors and the channel end that acts on each message. An input
// that does not start like a frame is one message instead: its first byte
// picks the type, the rest is the payload (so that mutations of the JSON do
// not have to keep a frame's length right).
#include "fuzz_support.h"

#include <strictjson/strict_json.h>

#include "channel/process.h"
#include <velmoclient/vchannel_frame.h>
#include <velmoclient/vmessage.h>

#include <QJsonDocument>

#include <cstdlib>

namespace {

QList<VMessage> decode(const QByteArray& stream, int chunk, bool* broken)
{
    VChannelFrameDecoder decoder;
    QList<VMessage> out;
    *broken = false;
    for (int at = 0; at < stream.size() && !*broken; at += chunk) {
        decoder.append(stream.mid(at, chunk));
        VMessage message;
        QString error;
        for (;;) {
            const VChannelFrameDecoder::Result result = decoder.next(&message, &error);
            if (result == VChannelFrameDecoder::Message)
                out.append(message);
            else {
                *broken = result == VChannelFrameDecoder::Bad;
                break;
            }
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureCoreApplication();
    return 0;
}

void actOn(Process* process, const VMessage& m)
{
    LoginMessage(m).loginToken();
    UserInfoMessage(m).roomId();
    UserInfoMessage(m).hasPhone();
    ChatRoomOpenMessage(m).groupId();
    process->onMessageReceived(m);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Process* process = new Process;
    const QByteArray stream = fuzz::bytes(data, size);
    if (size > 0 && !stream.startsWith(VChannelFrame::magic().left(1))) {
        static const quint32 types[] = {VMessage::Login, VMessage::UserInfo, VMessage::AppQuit, VMessage::ChatRoomOpen};
        const QByteArray payload = stream.mid(1);
        // Read as the frame decoder reads a payload.
        QJsonDocument document;
        if (StrictJson::parse(payload, document) && document.isObject())
            actOn(process, VMessage(types[data[0] % 4], document.object()));
        return 0;
    }
    bool brokenWhole = false, brokenBytes = false;
    const QList<VMessage> whole = decode(stream, qMax(1, stream.size()), &brokenWhole);
    const QList<VMessage> bytewise = decode(stream, 1, &brokenBytes);
    if (whole.size() != bytewise.size())
        std::abort(); // the split of the stream into reads must not matter
    for (int i = 0; i < whole.size(); ++i) {
        const VMessage& m = whole.at(i);
        if (m.type() != bytewise.at(i).type() || m.payload() != bytewise.at(i).payload())
            std::abort();
        actOn(process, m);
        // What we decoded encodes to a frame that decodes to the same message.
        bool broken = false;
        const QList<VMessage> again = decode(VChannelFrame::encode(m), 4096, &broken);
        if (broken || again.size() != 1 || again.first().payload() != m.payload())
            std::abort();
    }
    return 0;
}
