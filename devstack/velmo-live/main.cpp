/*
 * Runs VelmoLive. It parses the command line, then either hands a request to the running instance
 * and exits, or becomes the single instance. As that instance it installs the emoticon catalogue,
 * opens a parent channel under a fresh name, starts the chat room with that name, and reads
 * console commands from stdin until the chat room ends. It exits with 2 for bad arguments or help,
 * 0 or 1 for an accepted or refused request, 1 when startup fails, and otherwise with the code the
 * launcher passes to the event loop.
 */
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <memory>

#include <velmoclient/api_manager.h>

#include "chat_room_launcher.h"
#include "command_console.h"
#include "emoticon_installer.h"
#include "instance_relay.h"
#include "live_options.h"
#include "parent_channel_server.h"

namespace {

// Opening URLs needs the GUI side of Qt, which needs a display; only ask for
// it when web pages are to be opened.
std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv)
{
    // argv is scanned by hand because options are parsed only after the application object exists;
    // only the exact spelling --open-web-urls counts.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--open-web-urls") == 0)
            return std::make_unique<QGuiApplication>(argc, argv);
    }
    return std::make_unique<QCoreApplication>(argc, argv);
}

void handleRequest(const QString& request, bool openWebUrls)
{
    CommandConsole::print(QStringLiteral("request: ") + request);
    if (!openWebUrls || !request.startsWith(QLatin1String("web-url=")))
        return;
    // StrictMode makes a malformed URL invalid instead of repairing it, so such a URL is reported
    // as not opened.
    const QUrl url(request.mid(int(std::strlen("web-url="))), QUrl::StrictMode);
    if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
        QDesktopServices::openUrl(url);
    else
        CommandConsole::print(QStringLiteral("not opened: only http and https pages are opened"));
}

QStringList chatRoomArguments(const LiveOptions& options, const QString& channelName)
{
    // The channel name always comes first, and the other arguments are added only when they are
    // set.
    QStringList arguments{QStringLiteral("--channel-name=") + channelName};
    if (!options.pcenv.isEmpty())
        arguments << QStringLiteral("--pcenv=") + options.pcenv;
    if (options.useProxy)
        arguments << QStringLiteral("--use-proxy");
    if (!options.language.isEmpty())
        arguments << QStringLiteral("--lang=") + options.language;
    return arguments;
}

} // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<QCoreApplication> app = makeApplication(argc, argv);
    LiveOptions options;
    QString error;
    if (!options.parse(app->arguments(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    // A request start never becomes an instance: it returns 0 when the running one answered ok and
    // 1 otherwise.
    if (!options.request.isEmpty())
        return InstanceRelay::sendRequest(options.instanceName, options.request) ? 0 : 1;

    InstanceRelay relay(options.instanceName);
    if (!relay.listen()) {
        CommandConsole::print(QStringLiteral("another VelmoLive is running (%1)").arg(options.instanceName));
        return 1;
    }
    QObject::connect(&relay, &InstanceRelay::requestReceived, [&options](const QString& request) {
        handleRequest(request, options.openWebUrls);
    });

    // The chat room reads the emoticon catalogue from our settings folder.
    EmoticonInstaller emoticons(QCoreApplication::applicationDirPath() + QStringLiteral("/emoticons"),
                                QStandardPaths::writableLocation(QStandardPaths::DataLocation));
    if (!emoticons.install())
        CommandConsole::print(QStringLiteral("emoticons not installed: ") + emoticons.errorString());

    // The platform login reads its endpoint from the selected environment.
    if (!options.user.isEmpty())
        ApiManager::getInstance()->setEnvironmentType(options.pcenv);

    ParentChannelServer server;
    // The name combines the pid with 32 random bits as 8 zero-padded hex digits, as in
    // velmo-live-4242-00a1b2c3, so every run gets a new channel name.
    const QString channelName = QStringLiteral("velmo-live-%1-%2")
                                    .arg(QCoreApplication::applicationPid())
                                    .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    if (!server.listen(channelName)) {
        CommandConsole::print(QStringLiteral("cannot listen on %1: %2").arg(channelName, server.errorString()));
        return 1;
    }
    CommandConsole::print(QStringLiteral("channel: ") + channelName);

    CommandConsole console(&server, options);
    bool commandsRun = false;
    // The --cmd commands run on the first connection only; a later connection just prints the
    // notice.
    QObject::connect(&server, &ParentChannelServer::childConnected, [&] {
        CommandConsole::print(QStringLiteral("chat room connected"));
        if (commandsRun)
            return;
        commandsRun = true;
        for (const QString& command : qAsConst(options.commands))
            console.execute(command);
    });

    // The chat room writes its crash reports into its own data folder.
    ChatRoomLauncher launcher(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                              QStringLiteral("/VelmoChatRoom/dump"));
    // The launcher's finished code is passed to exit and becomes the return value of exec.
    QObject::connect(&launcher, &ChatRoomLauncher::finished, app.get(), &QCoreApplication::exit);
    if (!launcher.start(options.chatRoomPath, chatRoomArguments(options, channelName))) {
        CommandConsole::print(QStringLiteral("cannot start %1: %2").arg(options.chatRoomPath, launcher.errorString()));
        return 1;
    }
    // stdin is read only after the chat room has started.
    console.startReadingStdin();
    return app->exec();
}
