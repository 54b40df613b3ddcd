#pragma once

#include <QObject>
#include <QProcess>
#include <QStringList>

// Runs the chat room once; its output goes straight to ours. Nothing is
// restarted: when the child ends, so does the parent. How it ended goes to
// the log: the exit code, or the signal that ended it, and the crash report
// it left in `crashReportFolder` (the chat room's dump folder), if any, so
// that a crash is told apart from a kill or a broken pipe.
class ChatRoomLauncher : public QObject {
    Q_OBJECT
public:
    explicit ChatRoomLauncher(const QString& crashReportFolder, QObject* parent = nullptr);

    bool start(const QString& program, const QStringList& arguments);
    QString errorString() const { return process_.errorString(); }

signals:
    // The exit code to leave with: the child's own, or 1 when it crashed.
    void finished(int exitCode);

private:
    void reportEnd(int code, QProcess::ExitStatus status);
    // The report folder the crash handler names after the child's pid.
    QString crashReport() const;

    QProcess process_;
    QString crashReportFolder_;
    qint64 childPid_ = 0;
};
