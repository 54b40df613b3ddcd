// A stand-in chat room for the VelmoLive tests: it connects to the channel
// named on its command line and prints each message as one line
// "message TYPE {json}". It leaves with 7 on a quit message and with 3 when
// the channel goes away, so it never outlives its parent. It writes crash
// reports where the chat room does.
#include <QCoreApplication>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

#include <clientbase/crash_rpt_mgr.h>

#include "velmoclient/vchannel_proxy.h"
#include "velmoclient/vmessage.h"
#include "velmoclient/vmessage_filter.h"

namespace {

class EchoFilter : public VMessageFilter {
public:
    bool onMessageReceived(const VMessage& message) override
    {
        const QByteArray json = QJsonDocument(message.payload()).toJson(QJsonDocument::Compact);
        std::printf("message %u %s\n", message.type(), json.constData());
        std::fflush(stdout);
        if (message.type() == VMessage::AppQuit)
            QTimer::singleShot(0, [] { QCoreApplication::exit(7); });
        return true;
    }
    void onChannelError(int error) override
    {
        std::printf("channel error %d\n", error);
        std::fflush(stdout);
        QCoreApplication::exit(3);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString channelName;
    for (const QString& argument : app.arguments().mid(1)) {
        if (argument.startsWith(QLatin1String("--channel-name=")))
            channelName = argument.mid(15);
    }
    stCrashEssentialInfo crashInfo;
    crashInfo.productName = QStringLiteral("ChatRoom");
    crashInfo.dumpDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                              QStringLiteral("/VelmoChatRoom/dump");
    if (!CrashRptMgr::Instance()->initialize(crashInfo))
        return 4;
    std::printf("args: %s\n", qPrintable(app.arguments().mid(1).join(QLatin1Char(' '))));
    std::printf("pid: %lld\n", QCoreApplication::applicationPid());
    std::fflush(stdout);

    VChannelProxy channel(1);
    EchoFilter filter;
    channel.addFilter(&filter);
    channel.connectChannel(channelName);
    const int code = app.exec();
    channel.removeAllFilter();
    return code;
}
