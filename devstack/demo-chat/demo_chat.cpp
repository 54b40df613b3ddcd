/*
 * Plays a test group's members from a script in one of three modes. start chooses the members and
 * logs them in one at a time through MemberSession. play then sends history lines at a fixed pace,
 * live lines at random gaps until a time limit, or a rate-limited flood. Each answer comes back
 * through onSent, which arms the next send. finish makes every session leave and emits finished
 * once the last has left.
 */
#include "demo_chat.h"

#include "member_session.h"
#include "platform_login.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <cstdio>

namespace {

// Live gaps run from 3000 to 6000 ms; bounded's upper end is exclusive, hence the +1 below.
constexpr int kLiveMinGapMs = 3000;
constexpr int kLiveMaxGapMs = 6000;
// A flood sends whatever is due this often; the IM server's per-user
// shaper (about 100 text messages a second) is why a flood speaks through
// every played member in turn.
constexpr int kFloodTickMs = 5;
// Messages sent but not yet answered: a burst waits for answers rather
// than queueing thousands of stanzas in the client.
constexpr int kFloodInFlight = 100;

void report(const QString& text)
{
    std::fprintf(stdout, "demo-chat: %s\n", qPrintable(text));
    std::fflush(stdout);
}

void warn(const QString& text)
{
    std::fprintf(stderr, "demo-chat: %s\n", qPrintable(text));
}

} // namespace

DemoChat::DemoChat(const DemoOptions& options, const DemoScript& script, QObject* parent)
    : QObject(parent)
    , options_(options)
    , script_(script)
    , random_(QRandomGenerator::securelySeeded())
{
    // One shot per line: the next send is armed only from an answer.
    pace_.setSingleShot(true);
}

QList<DemoScript::Member> DemoChat::playedMembers() const
{
    if (options_.mode != DemoOptions::History)
        return DemoScript::cast(options_.except);
    // Only those who speak in the opening conversation.
    QList<DemoScript::Member> out;
    // Members come in the order of their first line, so lines by A, B, A, C give A, B, C.
    for (const DemoScript::Line& line : history_) {
        const bool known = std::any_of(out.cbegin(), out.cend(),
                                       [&line](const DemoScript::Member& m) { return m.name == line.member; });
        if (!known)
            out.append({line.member, DemoScript::roleOf(line.member)});
    }
    return out;
}

void DemoChat::start()
{
    if (options_.mode == DemoOptions::History)
        history_ = script_.history(options_.except);
    members_ = playedMembers();
    if (members_.isEmpty()) {
        warn(QStringLiteral("nobody left to play"));
        finish(1);
        return;
    }
    loginNext();
}

void DemoChat::loginNext()
{
    // loggingIn_ indexes the one member being logged in, and the next starts only after its ready.
    const DemoScript::Member& member = members_.at(loggingIn_);
    const QString imDir = QDir(options_.stateDir).filePath(QStringLiteral("demo-chat/im/") + member.name);
    auto* session = new MemberSession(member.name, options_.group, imDir, this);
    connect(session, &MemberSession::ready, this, &DemoChat::onMemberReady);
    connect(session, &MemberSession::sent, this, &DemoChat::onSent);
    sessions_.append(session);
    session->start(PlatformLogin::passwordFromFile(options_.passwordFile, member.name));
}

void DemoChat::onMemberReady(const QString& error)
{
    // A ready arriving after finish is ignored.
    if (finishing_)
        return;
    if (!error.isEmpty()) {
        warn(error);
        finish(1);
        return;
    }
    report(QStringLiteral("%1 joined group %2").arg(members_.at(loggingIn_).name, options_.group));
    if (++loggingIn_ < members_.size())
        loginNext();
    else
        play();
}

void DemoChat::play()
{
    if (options_.mode == DemoOptions::History) {
        connect(&pace_, &QTimer::timeout, this, &DemoChat::sendNextHistoryLine);
        pace_.start(options_.paceMs);
        return;
    }
    if (options_.mode == DemoOptions::Flood) {
        startFlood();
        return;
    }
    liveClock_.start();
    connect(&pace_, &QTimer::timeout, this, &DemoChat::sendLiveLine);
    scheduleLiveLine();
}

MemberSession* DemoChat::session(const QString& name) const
{
    for (MemberSession* s : sessions_) {
        if (s->name() == name)
            return s;
    }
    return nullptr;
}

void DemoChat::say(const DemoScript::Line& line)
{
    MemberSession* speaker = session(line.member);
    // Kept for onSent's report; outside the flood, one line is in flight at a time.
    lastSpeaker_ = line.member;
    speaker->send(DemoScript::message(line, DemoScript::roleOf(line.member), speaker->roomId(),
                                      QDateTime::currentMSecsSinceEpoch()));
}

void DemoChat::sendNextHistoryLine()
{
    say(history_.at(nextLine_++));
}

void DemoChat::scheduleLiveLine()
{
    // With liveSeconds 60, 58500 ms gone and a 4000 ms gap, 1500 ms are left, so the run finishes
    // then instead. A negative remainder is clamped to 0.
    const qint64 leftMs = qint64(options_.liveSeconds) * 1000 - liveClock_.elapsed();
    const int gap = random_.bounded(kLiveMinGapMs, kLiveMaxGapMs + 1);
    if (leftMs <= gap) {
        // The run ends before the next message would: leave at its end.
        QTimer::singleShot(int(qMax<qint64>(leftMs, 0)), this, [this] { finish(0); });
        return;
    }
    pace_.start(gap);
}

void DemoChat::sendLiveLine()
{
    say(script_.liveLine(members_, random_));
}

void DemoChat::startFlood()
{
    floodClock_.start();
    connect(&floodTick_, &QTimer::timeout, this, &DemoChat::floodDue);
    floodTick_.start(kFloodTickMs);
    floodDue();
}

void DemoChat::floodDue()
{
    // Rate 0 makes every message due at once. Otherwise, with rate 200 a second and 50 ms gone,
    // 50*200/1000+1 = 11 are due; the +1 makes the first due at once, and the count is capped at
    // floodCount.
    const qint64 due = options_.floodRate == 0
        ? options_.floodCount
        : std::min<qint64>(options_.floodCount, floodClock_.elapsed() * options_.floodRate / 1000 + 1);
    // At most 100 messages are unanswered at any time. With floodCount 500, message 500 goes only
    // once all 499 before it are answered.
    while (floodSent_ < due && floodSent_ - floodAnswered_ < kFloodInFlight) {
        // Members send over connections of their own, which the server may
        // interleave: the last message waits for every other to be taken,
        // so that it is the last one the group gets.
        if (floodSent_ == options_.floodCount - 1 && floodAnswered_ < floodSent_)
            break;
        // Incremented first, so flood lines are numbered from 1.
        ++floodSent_;
        say(script_.floodLine(floodSent_, members_));
    }
    // Once all are sent, further answers only update the tally.
    if (floodSent_ >= options_.floodCount)
        floodTick_.stop();
}

void DemoChat::onFloodAnswer(int code, const QString& desc)
{
    ++floodAnswered_;
    if (code != 0) {
        ++floodRefused_;
        warn(QStringLiteral("a flood message was refused: %1 %2").arg(code).arg(desc));
    }
    // Each answer frees a slot in the window, so sending resumes without waiting for the tick.
    if (floodAnswered_ < options_.floodCount) {
        floodDue();
        return;
    }
    report(QStringLiteral("flood: %1 messages posted to group %2 in %3 ms, %4 refused; last %5")
               .arg(floodAnswered_ - floodRefused_)
               .arg(options_.group)
               .arg(floodClock_.elapsed())
               .arg(floodRefused_)
               .arg(DemoScript::floodTag(options_.floodCount).trimmed()));
    // Any refusal makes the exit code 1.
    finish(floodRefused_ == 0 ? 0 : 1);
}

void DemoChat::onSent(int code, const QString& desc)
{
    if (finishing_)
        return;
    if (options_.mode == DemoOptions::Flood) {
        onFloodAnswer(code, desc);
        return;
    }
    if (code != 0) {
        // A refused message (say, a member muted by hand) is no reason to end a
        // live run, but the opening conversation must be whole.
        warn(QStringLiteral("a message was refused: %1 %2").arg(code).arg(desc));
        if (options_.mode == DemoOptions::History) {
            finish(1);
            return;
        }
    } else {
        ++sentCount_;
        report(QStringLiteral("%1 posted a message").arg(lastSpeaker_));
    }
    // In a live run, a refused line still schedules the next.
    if (options_.mode == DemoOptions::Live) {
        scheduleLiveLine();
    } else if (nextLine_ < history_.size()) {
        pace_.start(options_.paceMs);
    } else {
        report(QStringLiteral("%1 messages posted to group %2").arg(sentCount_).arg(options_.group));
        finish(0);
    }
}

void DemoChat::stop()
{
    finish(exitCode_);
}

void DemoChat::finish(int exitCode)
{
    if (finishing_)
        return;
    finishing_ = true;
    exitCode_ = exitCode;
    pace_.stop();
    floodTick_.stop();
    // Only the sessions made so far count, so a finish during login also waits for the one still
    // logging in.
    leaving_ = sessions_.size();
    // With no session, finished is emitted at once.
    if (leaving_ == 0) {
        emit finished(exitCode_);
        return;
    }
    for (MemberSession* s : qAsConst(sessions_)) {
        connect(s, &MemberSession::left, this, [this] {
            // finished goes out once, when the last session has left.
            if (--leaving_ == 0)
                emit finished(exitCode_);
        });
        s->leave();
    }
}
