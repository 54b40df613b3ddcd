// Prints how many typical received messages one core converts per second
// (library JSON text -> im_sdk::Message -> outgoing JSON), and how much memory
// one converted message holds. Run a build without sanitizers for figures.
#include "im/im_sdk.h"
#include "im/message.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <vector>

namespace {

const QByteArray kTypical =
    R"({"message_conv_id":"@TGS#2XQ7YHZHM","message_conv_type":2,"message_sender":"100223344",)"
    R"("message_msg_id":"144115233291561741-1700000001-2204156013","message_unique_id":6912345678901234567,)"
    R"("message_is_from_self":false,"message_client_time":1700000001,"message_server_time":1700000002,)"
    R"("message_seq":48213,"message_rand":2204156013,"message_status":2,"message_priority":1,)"
    R"("message_is_read":false,"message_is_peer_read":false,"message_is_online_msg":false,)"
    R"("message_group_at_user_array":[],)"
    R"("message_cloud_custom_str":"{\"admin_identity\":0,\"room_id\":\"880123\",\"time\":1700000001234}",)"
    R"("message_sender_profile":{"user_profile_identifier":"100223344","user_profile_nick_name":"Streamer fan 42",)"
    R"("user_profile_face_url":"https://img.example.invalid/avatar/100223344.png","user_profile_level":12,)"
    R"("user_profile_role":0,"user_profile_gender":0},)"
    R"("message_elem_array":[{"elem_type":0,"text_elem_content":"Great stream today, see you tomorrow [smile]"}]})";

// The typical message as the n-th of a busy room: its own ids and times, from
// one of 40 members, so that what the records share is what a room shares.
QByteArray nthMessage(int n)
{
    const QByteArray sender = QByteArray::number(100223300 + n % 40);
    QByteArray text = kTypical;
    text.replace("100223344", sender);
    text.replace("144115233291561741-1700000001-2204156013",
                 "144115233291561741-" + QByteArray::number(1700000001 + n) + "-" + QByteArray::number(2204156013LL + n));
    text.replace("6912345678901234567", QByteArray::number(6912345678901234567LL + n));
    text.replace("\"message_seq\":48213", "\"message_seq\":" + QByteArray::number(48213 + n));
    text.replace("1700000002", QByteArray::number(1700000002 + n));
    return text;
}

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 200000;

    QElapsedTimer timer;
    timer.start();
    size_t bytes = 0;
    for (int i = 0; i < n; ++i) {
        im_sdk::Message msg;
        im_sdk::convertMessage(QJsonDocument::fromJson(kTypical).object(), msg);
        bytes += im_sdk::messageToJson(msg).size();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("text -> Message -> JSON: %d messages in %.3f s: %.0f messages/s (%zu bytes out)\n", n, seconds,
                n / seconds, bytes);

    // Only the record, as a model row holds it: the parsed object is dropped.
    const int held = 100000;
    std::vector<im_sdk::Message> messages;
    messages.reserve(held);
    std::vector<QJsonObject> inputs;
    inputs.reserve(held);
    for (int i = 0; i < held; ++i)
        inputs.push_back(QJsonDocument::fromJson(nthMessage(i)).object());
    const size_t before = heapInUse();
    for (int i = 0; i < held; ++i) {
        im_sdk::Message msg;
        im_sdk::convertMessage(inputs[size_t(i)], msg);
        // A row keeps its content as display parts, not as elements.
        msg.elems.clear();
        messages.push_back(std::move(msg));
    }
    const size_t after = heapInUse();
    std::printf("memory: %.0f bytes per converted message (%d held, heap +%zu bytes, record itself %zu bytes)\n",
                double(after - before) / held + sizeof(im_sdk::Message), held, after - before,
                sizeof(im_sdk::Message));
    std::printf("input text: %d bytes\n", int(kTypical.size()));
    if (after == before)
        std::printf("note: heap figures need a build without sanitizers (they replace malloc)\n");
    return 0;
}
