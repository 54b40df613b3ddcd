#pragma once

#include <QObject>
#include <QProcess>
#include <QStringList>

// Runs the chat room once; its output goes straight to ours. Nothing is
// restarted: when the child ends, so does the parent.
class ChatRoomLauncher : public QObject {
    Q_OBJECT
public:
    explicit ChatRoomLauncher(QObject* parent = nullptr);

    bool start(const QString& program, const QStringList& arguments);
    QString errorString() const { return process_.errorString(); }

signals:
    // The exit code to leave with: the child's own, or 1 when it crashed.
    void finished(int exitCode);

private:
    QProcess process_;
};
