/*
 * Starts the chat room as a child process that shares this process's output channels, and when it
 * ends prints one line saying how. The line gives the exit code, or the signal name for a crash,
 * plus the path of any crash report folder that matches the child's pid. start records the pid
 * right after the child starts, because crashReport needs it once the process is gone. reportEnd
 * is wired in the constructor to the process's finished signal, and it emits finished with the
 * code the caller should exit with.
 */
#include "chat_room_launcher.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace {

QString signalName(int signal)
{
    // sigabbrev_np gives the name without its prefix, or null for a number it does not know: 11
    // becomes "SIGSEGV" and an unknown 99 becomes "signal 99".
    const char* abbreviation = sigabbrev_np(signal);
    return abbreviation ? QStringLiteral("SIG") + QLatin1String(abbreviation)
                        : QStringLiteral("signal %1").arg(signal);
}

} // namespace

ChatRoomLauncher::ChatRoomLauncher(const QString& crashReportFolder, QObject* parent)
    : QObject(parent)
    , crashReportFolder_(crashReportFolder)
{
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    connect(&process_, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &ChatRoomLauncher::reportEnd);
}

bool ChatRoomLauncher::start(const QString& program, const QStringList& arguments)
{
    process_.start(program, arguments);
    if (!process_.waitForStarted())
        return false;
    // The pid is kept in a member because it names the crash report folder, which is looked up
    // only after the child has ended and its process id is gone.
    childPid_ = process_.processId();
    return true;
}

// A sanitizer build turns a fault into its own report and exit code 1, so a
// crash report is looked for on any failed end, not only on a signal.
void ChatRoomLauncher::reportEnd(int code, QProcess::ExitStatus status)
{
    const QString report = code != 0 || status == QProcess::CrashExit ? crashReport() : QString();
    const QString reportText = report.isEmpty() ? QStringLiteral("no crash report")
                                                : QStringLiteral("crash report in ") + report;
    QString line;
    if (status == QProcess::CrashExit) {
        // For a crash the code is read as a signal number, not an exit status.
        line = QStringLiteral("chat room crashed (%1, %2)").arg(signalName(code), reportText);
        // A crash always leaves with 1, whatever signal number the code held.
        code = 1;
    } else {
        line = QStringLiteral("chat room exited with code %1").arg(code);
        if (!report.isEmpty())
            line += QStringLiteral(" (%1)").arg(reportText);
    }
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
    emit finished(code);
}

QString ChatRoomLauncher::crashReport() const
{
    if (crashReportFolder_.isEmpty() || childPid_ <= 0)
        return QString();
    const QDir dump(crashReportFolder_);
    const QStringList folders =
        dump.entryList({QStringLiteral("*_%1").arg(childPid_)}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& folder : folders) {
        if (QFileInfo::exists(dump.filePath(folder + QStringLiteral("/crash.txt"))))
            return dump.filePath(folder);
    }
    return QString();
}
