#pragma once

#include "demo_options.h"
#include "demo_script.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

class MemberSession;

// Logs the played members in one after the other, then plays the opening
// conversation, live messages or a flood, then lets everybody leave. finished()
// carries the exit code.
class DemoChat : public QObject {
    Q_OBJECT
public:
    DemoChat(const DemoOptions& options, const DemoScript& script, QObject* parent = nullptr);

    void start();
    // Ends a live run early (the run's window has closed): members leave.
    void stop();

signals:
    void finished(int exitCode);

private:
    QList<DemoScript::Member> playedMembers() const;
    void loginNext();
    void onMemberReady(const QString& error);
    void play();
    void sendNextHistoryLine();
    void scheduleLiveLine();
    void sendLiveLine();
    void startFlood();
    void floodDue();
    void onFloodAnswer(int code, const QString& desc);
    void say(const DemoScript::Line& line);
    void onSent(int code, const QString& desc);
    void finish(int exitCode);
    MemberSession* session(const QString& name) const;

    DemoOptions options_;
    DemoScript script_;
    QList<DemoScript::Member> members_;
    QList<MemberSession*> sessions_;
    int loggingIn_ = 0;
    QList<DemoScript::Line> history_;
    int nextLine_ = 0;
    int sentCount_ = 0;
    QString lastSpeaker_;
    QTimer pace_;
    QTimer floodTick_;
    QElapsedTimer floodClock_;
    int floodSent_ = 0;
    int floodAnswered_ = 0;
    int floodRefused_ = 0;
    QElapsedTimer liveClock_;
    QRandomGenerator random_;
    bool finishing_ = false;
    int leaving_ = 0;
    int exitCode_ = 0;
};
