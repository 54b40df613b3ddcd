#include "chat_room_launcher.h"

#include <cstdio>

ChatRoomLauncher::ChatRoomLauncher(QObject* parent)
    : QObject(parent)
{
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    connect(&process_, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this](int code, QProcess::ExitStatus status) {
                if (status == QProcess::CrashExit) {
                    std::printf("chat room crashed\n");
                    code = 1;
                } else {
                    std::printf("chat room exited with code %d\n", code);
                }
                std::fflush(stdout);
                emit finished(code);
            });
}

bool ChatRoomLauncher::start(const QString& program, const QStringList& arguments)
{
    process_.start(program, arguments);
    return process_.waitForStarted();
}
