/*
 * Starts the chat room process. The application name is set before anything reads the data folder,
 * then logging and crash reporting are set up there, and the command line is parsed. The process
 * refuses to run without a channel name. Each failed step has its own exit code: -1 for no
 * channel, -2 for the main QML, -3 for the IM SDK. After that it requests the server time,
 * connects to the parent, runs the event loop and logs out of IM once the loop ends.
 */
#include "app/application.h"
#include "app/startup.h"
#include "app/ui_language.h"
#include "app/view_probe.h"

#include <QDir>
#include <QNetworkProxyFactory>
#include <QStandardPaths>
#include <clientbase/clientbase.h>
#include <velmoclient/api_manager.h>
#include <vllog2/vllog2.h>

namespace {

// Registered before main() runs, so that CommandLine::init knows them.
CommandRegister channelNameOption("channel-name", true);
CommandRegister pcenvOption("pcenv", true);
CommandRegister renderOption("render", true);
CommandRegister useProxyOption("use-proxy", false);
// The windows' language as the parent client sets it ("en"); Chinese without.
CommandRegister langOption("lang", true);

const QString kClientVersion = QStringLiteral("1.0.0.0");

QString dataDirectory()
{
    // Only meaningful once the application name is set.
    return QStandardPaths::writableLocation(QStandardPaths::DataLocation);
}

} // namespace

int main(int argc, char* argv[])
{
    // Relative to the working directory, not the program's folder.
    QCoreApplication::addLibraryPath(QStringLiteral("./plugins"));
    QCoreApplication::addLibraryPath(QDir::currentPath());
    // DataLocation includes the application name, so this must come before dataDirectory() is
    // first called.
    QCoreApplication::setApplicationName(QStringLiteral("VelmoChatRoom"));

    const QString logDirectory = dataDirectory() + QStringLiteral("/log");
    vl::DisableLogLevelIndividualOutput(vl::LoglevelWarning);
    vl::DisableLogLevelIndividualOutput(vl::LoglevelError);
    vl::InitVLLog(argv[0], logDirectory.toLocal8Bit().constData(), true, vl::LogNeverOverdure);

    setUpCrashReporting(dataDirectory(), logDirectory, kClientVersion);

    // Runs after the static registrations above have been made.
    CommandLine::instance()->init(argc, argv);
    const QString channelName = CommandLine::instance()->value(QStringLiteral("channel-name"));
    if (channelName.isEmpty()) {
        VLOG_ERROR("") << "channel name is empty";
        return -1;
    }

    QNetworkProxyFactory::setUseSystemConfiguration(CommandLine::instance()->hasSwitch(QStringLiteral("use-proxy")));
    // Must come before Application is built, since its constructor adds the environment's CA
    // certificates to the default TLS set-up.
    ApiManager::getInstance()->setEnvironmentType(CommandLine::instance()->value(QStringLiteral("pcenv")));
    InitFuzzyKeyType(2);
    setClientVersion(kClientVersion);

    Application app(argc, argv);
    const QString language = UiLanguage::install(
        &app, UiLanguage::choose(CommandLine::instance()->value(QStringLiteral("lang")), qEnvironmentVariable("VELMO_LANG")));
    VLOG_INFO("") << "window language: " << language;
    ViewProbe::installFromEnvironment(&app);
    if (!app.loadMainQml())
        return -2;
    if (!app.initImSdk())
        return -3;

    // Has no parent: it is owned here and deleted only after the event loop has ended.
    auto* serverTime = new ServerTimeManager(nullptr);
    serverTime->asyncRequest();

    app.connectParent(channelName);
    const int result = app.exec();
    // Runs after exec returns, while the application object still exists.
    app.logoutIm();

    delete serverTime;
    return result;
}
