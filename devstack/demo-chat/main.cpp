// velmo-demo-chat: plays seeded members of a group on the local stack.
//   velmo-demo-chat --history            the opening conversation, once
//   velmo-demo-chat --live SECONDS       a message every 3-6 s for that long
//   velmo-demo-chat --flood COUNT        COUNT numbered messages, --rate N a second
// Options: --rate N (0: burst), --group ID, --state DIR, --password-file FILE, --pcenv=NAME,
// --except USER (repeatable), --pace-ms MS.
#include "demo_chat.h"
#include "demo_options.h"
#include "demo_script.h"

#include <velmoclient/api_manager.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int)
{
    stopRequested = 1;
}

// The stack writes its environment file into the state folder; use it when
// the caller named none, so the tool runs against the same stack.
void selectEnvironmentFile(const QString& stateDir)
{
    const QString stackFile = stateDir + QStringLiteral("/environments.ini");
    if (qEnvironmentVariableIsEmpty("VELMO_ENVIRONMENTS") && QFileInfo::exists(stackFile))
        qputenv("VELMO_ENVIRONMENTS", QFile::encodeName(stackFile));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    DemoOptions options;
    QString error;
    if (!options.parse(app.arguments(), &error)) {
        std::fprintf(stderr, "velmo-demo-chat: %s\n", qPrintable(error));
        return 2;
    }
    selectEnvironmentFile(options.stateDir);
    ApiManager* api = ApiManager::getInstance();
    api->setEnvironmentType(options.pcenv);
    if (api->getEnvironmentType() == 0) {
        std::fprintf(stderr, "velmo-demo-chat: no platform environment (file %s)\n", qPrintable(api->filePath()));
        return 2;
    }

    const ApiEnvironment& env = api->environment();
    DemoChat demo(options, DemoScript(env.liveRoomHost, env.videoHost));
    QObject::connect(&demo, &DemoChat::finished, &app, &QCoreApplication::exit);

    // The run script ends a live run with SIGTERM when its window closes:
    // leave the group rather than vanish mid-message.
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGINT, onStopSignal);
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, &demo, [&demo] {
        if (stopRequested)
            demo.stop();
    });
    stopPoll.start(100);

    QTimer::singleShot(0, &demo, &DemoChat::start);
    return app.exec();
}
