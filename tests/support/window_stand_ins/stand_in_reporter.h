#pragma once

#include "call_recorder.h"

#include <QObject>
#include <QStringList>

// Records the analytics calls a window makes, one "name(args)" line each,
// and the menu clicks in a call log where a test gives one.
class StandInReporter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)
public:
    using QObject::QObject;
    // A copy of the text lines, oldest first.
    QStringList calls() const { return calls_; }
    // The log is not owned. A null log, the default, only skips the log entry.
    void setCallLog(CallRecorder* log) { callLog_ = log; }

    Q_INVOKABLE void reportChatRoomTopBtnClick(const QString& gid, const QString& name, int btn);
    Q_INVOKABLE void reportChatRoomShow(const QString& gid, const QString& name, int num);
    Q_INVOKABLE void reportChatRoomBasicInfoClick(const QString& gid, const QString& name);
    Q_INVOKABLE void reportChatRoomBasicInfoShow(const QString& gid, const QString& name);
    Q_INVOKABLE void reportChatRoomTopNoticeClick(const QString& gid, const QString& name, int pos);
    Q_INVOKABLE void reportChatRoomTopNoticeShow(const QString& gid, const QString& name);
    Q_INVOKABLE void reportChatRoomRightMenuClick(const QString& gid, const QString& name, int type,
                                                  const QString& uid);
    Q_INVOKABLE void reportChatRoomJump(const QString& gid, const QString& name, int type, const QString& cid);

signals:
    void callsChanged();

private:
    void record(const QString& call);
    QStringList calls_;
    CallRecorder* callLog_ = nullptr;
};
