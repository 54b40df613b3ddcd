/*
 * Runs one harness executable as a child process and records what it prints. start gives the child
 * its own XDG_DATA_HOME and hooks its stdout. command writes one compact JSON line to the child's
 * stdin. readOutput turns stdout into parsed events, and stores each arrival time at the same
 * index in receivedAtMs. waitFor and waitForEvent spin the event loop while they scan that list,
 * and row reads the latest fields of a message from it. stop asks the child to quit and kills it
 * if it lingers.
 */
#include "harness_process.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QTest>

HarnessProcess::~HarnessProcess()
{
    stop();
}

bool HarnessProcess::start(const QString& user, const QString& password, const QString& group, const QString& dataDir)
{
    name = user;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", dataDir);
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Output is read only while an event loop runs, so events grows only during a wait or between
    // test functions.
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readOutput(); });
    process_.start(CHAT_ROOM_HARNESS_PATH, {user, password, group});
    return process_.waitForStarted();
}

void HarnessProcess::command(const QJsonObject& command)
{
    process_.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
}

void HarnessProcess::readOutput()
{
    // Bytes stay in pending_ across reads, so a line split between two reads is parsed only once
    // its newline arrives.
    pending_ += process_.readAllStandardOutput();
    int end;
    while ((end = pending_.indexOf('\n')) >= 0) {
        const QJsonObject event = QJsonDocument::fromJson(pending_.left(end)).object();
        pending_.remove(0, end + 1);
        // A line that is not a JSON object parses to an empty object and is dropped without an
        // arrival time, so the two lists keep the same indices.
        if (!event.isEmpty()) {
            events.append(event);
            receivedAtMs.append(QDateTime::currentMSecsSinceEpoch());
        }
    }
}

QJsonObject HarnessProcess::waitFor(const Match& match, int from, int timeoutMs)
{
    QJsonObject found;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            for (int i = from; i < events.size(); ++i) {
                if (match(events.at(i))) {
                    found = events.at(i);
                    return true;
                }
            }
            // Once the child has exited no more events can come, so the wait ends early and found
            // stays empty.
            return process_.state() == QProcess::NotRunning;
        },
        timeoutMs));
    return found;
}

QJsonObject HarnessProcess::waitForEvent(const QString& event, int from, int timeoutMs)
{
    return waitFor([&](const QJsonObject& e) { return e.value("event").toString() == event; }, from, timeoutMs);
}

QJsonObject HarnessProcess::row(const QString& msgUniqueId) const
{
    QJsonObject last;
    for (const QJsonObject& e : events) {
        const QJsonObject fields = e.value("fields").toObject();
        // Later events overwrite earlier ones, so the newest fields seen for this id win.
        if (fields.value("MsgUniqueId").toString() == msgUniqueId)
            last = fields;
    }
    return last;
}

int HarnessProcess::stop()
{
    if (process_.state() != QProcess::NotRunning) {
        command({{"cmd", "quit"}});
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
            // Killing the child makes the result -1, however the child then exits.
            return -1;
        }
    }
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}
