/*
 * Thin free functions that forward logging set-up, file lookup and flushing to the LogCore
 * singleton, plus one pure helper that builds the info-log file name from a program path.
 */
#include "vllog2/vllog2.h"

#include "log_core.h"

#include <QFileInfo>

namespace vl {

void DisableLogLevelIndividualOutput(LogLevel level)
{
    LogCore::instance().disableIndividualOutput(level);
}

bool InitVLLog(const char* programPath, const char* directory, bool alsoToStderr, LogOverdue overdue)
{
    // Null pointers become empty strings before conversion, so either argument may be null.
    return LogCore::instance().init(QString::fromLocal8Bit(programPath ? programPath : ""),
                                    QString::fromLocal8Bit(directory ? directory : ""), alsoToStderr, overdue);
}

QString CurrentInfoLogFile()
{
    return LogCore::instance().infoFile();
}

QString InfoLogFileName(const QString& programPath, const QString& yyyymmdd)
{
    // For example, "/opt/bin/chat" gives "chat.exe.INFO." followed by yyyymmdd. "Chat.EXE" keeps
    // its suffix because the check ignores case, and an empty path falls back to "program.exe".
    QString name = QFileInfo(programPath).fileName();
    if (name.isEmpty())
        name = QStringLiteral("program");
    if (!name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name += QLatin1String(".exe");
    return name + QLatin1String(".INFO.") + yyyymmdd;
}

void FlushVLLog()
{
    LogCore::instance().flush();
}

} // namespace vl
