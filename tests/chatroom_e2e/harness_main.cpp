// A chat room of one member, for tests that run several members at once:
//   chat_room_harness <user> <password> <group>
// with $VELMO_ENVIRONMENTS naming the stack and $XDG_DATA_HOME a folder of
// this member's own.
#include "room_harness.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName("VelmoChatRoom");
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <user> <password> <group>\n", argv[0]);
        return 2;
    }
    RoomHarness harness;
    if (!harness.start(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]))) {
        std::fprintf(stderr, "the room could not be started\n");
        return 1;
    }
    return app.exec();
}
