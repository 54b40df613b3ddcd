// Ends the way the program does while analytics are still on their way:
//   report_exit_child <environment-file> <sent-before-quit> <queued-at-quit> <owner>
// The first events go out at once (the test's intake holds that post open);
// the process runs until a line arrives on its standard input, queues more,
// and leaves as the program does once its event loop is over. The reporter
// is deleted before the application ("room", as the program's rooms are),
// the same after the network was closed ("room-after-close", as the
// program's application object does), or is a child of the application
// object and goes with it ("application").
#include "report/chat_view_reporter.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <velmoclient/api_manager.h>
#include <velmoclient/report_impl.h>
#include <velmoclient/velmo_http_request.h>
#include <velmoclient/velmo_short_token.h>

namespace {

void reportNotices(ChatViewReporter& reporter, int count)
{
    for (int i = 1; i <= count; ++i)
        reporter.reportChatRoomTopNoticeClick(QStringLiteral("10001"), QStringLiteral("Fans"), i);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <environment-file> <sent-before-quit> <queued-at-quit> <room|room-after-close|application>\n",
                     argv[0]);
        return 2;
    }
    ApiManager::getInstance()->loadFile(QString::fromLocal8Bit(argv[1]));
    ApiManager::getInstance()->setEnvironmentType(QStringLiteral("test"));
    VelmoShortToken::instance()->set({{"token", "tok"}, {"uid", "100003"},
                                      {"expire", QDateTime::currentSecsSinceEpoch() + 3600}});
    const bool ownedByApplication = qstrcmp(argv[4], "application") == 0;

    auto* reporter = new ChatViewReporter(ownedByApplication ? &app : nullptr);
    auto* transport = dynamic_cast<ReportImpl*>(reporter->reportBase());
    transport->setFlushIntervalMs(600000); // only the flush below sends while the loop runs
    reportNotices(*reporter, QByteArray(argv[2]).toInt());
    transport->flush();

    QSocketNotifier quitLine(0, QSocketNotifier::Read);
    QObject::connect(&quitLine, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    app.exec();

    reportNotices(*reporter, QByteArray(argv[3]).toInt());
    if (qstrcmp(argv[4], "room-after-close") == 0)
        VelmoHttpRequest::closeNetwork();
    if (!ownedByApplication)
        delete reporter;
    return 0;
}
