#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <functional>

// A member's chat room running in the harness executable: commands go in as
// JSON lines, and every event line it printed is kept in order.
class HarnessProcess {
public:
    using Match = std::function<bool(const QJsonObject&)>;

    ~HarnessProcess();

    bool start(const QString& user, const QString& password, const QString& group, const QString& dataDir);
    void command(const QJsonObject& command);
    // The first event from `from` on that matches, waiting up to `timeoutMs`;
    // empty when none came.
    QJsonObject waitFor(const Match& match, int from = 0, int timeoutMs = 20000);
    QJsonObject waitForEvent(const QString& event, int from = 0, int timeoutMs = 20000);
    int eventCount() const { return events.size(); }
    qint64 pid() const { return process_.processId(); }
    // The last known state of the row with this message id.
    QJsonObject row(const QString& msgUniqueId) const;
    // Asks the room to quit; its exit code, or -1 when it had to be killed.
    int stop();

    QList<QJsonObject> events;
    // When each event reached this process (ms since the epoch), by index:
    // waits that depend on a moment (a signature's age) measure from it.
    QList<qint64> receivedAtMs;
    QString name;

private:
    void readOutput();

    QProcess process_;
    QByteArray pending_;
};
