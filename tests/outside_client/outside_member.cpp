/*
 * Runs one room member outside the client under test as a Python script, joined to the test
 * ejabberd server's room, and talks to it in JSON lines. Commands go to its standard input, and
 * each line it prints becomes an event in a list. start() must follow construction to launch the
 * script and wait for its join. waitFor and its helpers poll that list while the event loop runs,
 * and the destructor asks the script to quit before killing it.
 */
#include "outside_member.h"

#include "ejabberd_fixture.h"

#include <QJsonDocument>
#include <QTest>

#include <csignal>

OutsideMember::OutsideMember(const EjabberdFixture& server, const QString& userId, const QString& room,
                             const QStringList& declarations)
    : nick(userId)
{
    arguments = QStringList{QStringLiteral(VELMO_OUTSIDE_MEMBER_SCRIPT),
                            QStringLiteral("--jid"), server.userJid(userId) + QStringLiteral("/outside"),
                            QStringLiteral("--password"), server.mintJwt(userId, 600),
                            QStringLiteral("--host"), server.host(),
                            QStringLiteral("--port"), QString::number(server.c2sPort()),
                            QStringLiteral("--ca"), server.caFile(),
                            QStringLiteral("--room"), server.roomJid(room),
                            QStringLiteral("--nick"), userId};
    for (const QString& declaration : declarations)
        arguments << QStringLiteral("--declare") << declaration;
    // Output is read only through this slot, so events arrive only while the event loop runs, as
    // it does inside waitFor.
    connect(&process, &QProcess::readyReadStandardOutput, this, &OutsideMember::readLines);
}

OutsideMember::~OutsideMember()
{
    if (process.state() == QProcess::NotRunning)
        return;
    command({{"cmd", "quit"}});
    // Allows five seconds for a clean quit, then sends SIGKILL by process id and waits two more
    // seconds to reap the process.
    if (!process.waitForFinished(5000)) {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(2000);
    }
}

bool OutsideMember::start()
{
    process.start(QStringLiteral(VELMO_SYSTEM_PYTHON), arguments);
    if (!process.waitForStarted(10000))
        return false;
    const bool joined = !waitFor([](const QJsonObject& e) { return e.value("event") == "joined"; }, 30000).isEmpty();
    if (!joined)
        qWarning("outside member did not join: %s", process.readAllStandardError().constData());
    return joined;
}

void OutsideMember::command(const QJsonObject& command)
{
    process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
}

void OutsideMember::readLines()
{
    // Bytes after the last newline stay in pending until a later read completes the line. Lines
    // that are not JSON objects are dropped.
    pending += process.readAllStandardOutput();
    int newline;
    while ((newline = pending.indexOf('\n')) >= 0) {
        const QJsonDocument doc = QJsonDocument::fromJson(pending.left(newline));
        pending.remove(0, newline + 1);
        if (doc.isObject())
            events.append(doc.object());
    }
}

QJsonObject OutsideMember::waitFor(const std::function<bool(const QJsonObject&)>& match, int timeoutMs)
{
    QJsonObject found;
    // The qWaitFor result is discarded: on timeout found stays empty, which callers test with
    // isEmpty. The list is never cleared, so an event received before the call can match.
    static_cast<void>(QTest::qWaitFor([&] {
        for (const QJsonObject& e : qAsConst(events)) {
            if (match(e)) {
                found = e;
                return true;
            }
        }
        return false;
    }, timeoutMs));
    return found;
}

QJsonObject OutsideMember::waitForBody(const QString& text, int timeoutMs)
{
    return waitFor([&](const QJsonObject& e) {
        return e.value("event") == "message" && e.value("body").toString().contains(text);
    }, timeoutMs);
}

quint64 OutsideMember::say(const QString& ref, const QString& body, const QString& oobUrl)
{
    QJsonObject c{{"cmd", "send"}, {"ref", ref}, {"body", body}};
    if (!oobUrl.isEmpty())
        c.insert("oob", oobUrl);
    command(c);
    const QJsonObject echo = waitFor([&](const QJsonObject& e) {
        return e.value("event") == "message" && e.value("id") == ref && e.value("nick") == nick;
    });
    // archive_id arrives as a string. A missing echo or a non-numeric id gives 0.
    return echo.value("archive_id").toString().toULongLong();
}
