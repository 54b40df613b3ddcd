#pragma once

#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <sys/types.h>

// Who runs a process and who owns or may use a file, as the stack's servers
// leave them: read from /proc, lstat() and the account itself.

// The real, effective, saved and file-system user ids of a running process
// (the "Uid:" line of /proc/PID/status); empty when it does not run.
inline QList<uid_t> processUids(qint64 pid)
{
    QList<uid_t> uids;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return uids;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        for (const QByteArray& field : line.mid(4).simplified().split(' '))
            uids << uid_t(field.toUInt());
    }
    return uids;
}

// The owner of PATH itself (a symbolic link is not followed); -1 when missing.
inline long long ownerOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (long long)info.st_uid : -1;
}

// Whether ACCOUNT passes `test FLAG PATH` (-r readable, -w writable, ...).
inline bool accountPasses(const QString& account, const QString& flag, const QString& path)
{
    QProcess process;
    process.start("runuser", {"-u", account, "--", "test", flag, path});
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}
