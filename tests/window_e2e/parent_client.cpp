/*
 * Starts the parent client with a password file, its own bus, data folder and log, and then waits
 * for its chat window to show the group's name.
 */
#include "parent_client.h"

#include "stack_fixture.h"
#include "x_session.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTest>

namespace ParentClient {

bool start(QProcess& client, const StackFixture& stack, const QString& group, const QString& busAddress,
           const QString& logFile, const QString& instanceName, const Launch& launch)
{
    // The launch's program comes first, then the build's path; with neither, nothing is started
    // and the result is false.
    QString program = launch.program;
#ifdef VELMO_LIVE_PATH
    if (program.isEmpty())
        program = QString(VELMO_LIVE_PATH);
#endif
    if (program.isEmpty())
        return false;
    const QString passwords = stack.path("passwords.ini");
    {
        // The settings object writes the file when it is destroyed, so the block ends before the
        // client is started and reads it.
        QSettings ini(passwords, QSettings::IniFormat);
        ini.setValue("users/anchor", stack.passwords.value("anchor"));
    }
    QProcessEnvironment environment = launch.environment;
    environment.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
    environment.insert("XDG_DATA_HOME", launch.dataHome.isEmpty() ? stack.path("client-data") : launch.dataHome);
    client.setProcessEnvironment(environment);
    // Both of the client's output streams go into the one log file.
    client.setProcessChannelMode(QProcess::MergedChannels);
    QDir().mkpath(QFileInfo(logFile).absolutePath());
    client.setStandardOutputFile(logFile);
    client.start(program, QStringList{"--pcenv=local", "--user=anchor", "--password-file=" + passwords,
                                      "--cmd=login", "--cmd=user", "--cmd=open " + group,
                                      "--instance-name=" + instanceName}
                              + launch.extraArguments);
    return client.waitForStarted();
}

quint64 waitForChatWindow(int timeoutMs)
{
    // The window is found by its title first; it then waits up to another 30 s, beyond timeoutMs,
    // for the placeholder title to change.
    const quint64 window = XSession::waitForWindow("聊天群", timeoutMs);
    if (!window)
        return 0;
    const bool named = QTest::qWaitFor([&] { return XSession::windowName(window) != "Velmo聊天群"; }, 30000);
    return named ? window : 0;
}

} // namespace ParentClient
