#pragma once

#include "call_recorder.h"

#include <QObject>
#include <QStringList>

// Stands in for the application object: records what the window asks of
// it (as text lines, and in a call log where a test gives one) and lets a
// test raise its signals.
class StandInApp : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)
public:
    using QObject::QObject;
    QStringList calls() const { return calls_; }
    void setCallLog(CallRecorder* log) { callLog_ = log; }

    Q_INVOKABLE void quitChatRoom(QString group_id) { record("quitChatRoom(" + group_id + ")"); }
    Q_INVOKABLE void openLiveRoom(QString room_id) { record("openLiveRoom(" + room_id + ")"); }
    Q_INVOKABLE void showLoginWindow() { record("showLoginWindow()"); }
    Q_INVOKABLE void openClientWeb(QString url)
    {
        logCall(callLog_, "openClientWeb", {url});
        record("openClientWeb(" + url + ")");
    }
    Q_INVOKABLE QString platformWebUrl(QString pathAndFragment) const
    {
        return QStringLiteral("https://velmo.localhost") + pathAndFragment;
    }

signals:
    void chatRoomCreated(QObject* _chat_room);
    void loginStatusChanged(bool _is_logined);
    void userInfoUpdate(bool _has_phone);
    void callsChanged();

private:
    void record(const QString& call)
    {
        calls_ << call;
        emit callsChanged();
    }
    QStringList calls_;
    CallRecorder* callLog_ = nullptr;
};
