/*
 * Starts a private dbus-daemon and keeps the bus address it prints as its first output line; the
 * destructor sends SIGTERM and waits up to five seconds.
 */
#include "private_session_bus.h"

#include <signal.h>

PrivateSessionBus::PrivateSessionBus() = default;

PrivateSessionBus::~PrivateSessionBus()
{
    if (daemon_.state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(daemon_.processId()), SIGTERM);
        daemon_.waitForFinished(5000);
    }
}

bool PrivateSessionBus::start()
{
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    if (!daemon_.waitForStarted(5000))
        return false;
    // Loops because a read may deliver less than a whole line; any 5 s wait that fails gives up
    // with false.
    while (!daemon_.canReadLine()) {
        if (!daemon_.waitForReadyRead(5000))
            return false;
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    return !address_.isEmpty();
}
