#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class StackFixture;

// The parent client on the local stack, started as a person's desktop would:
// "anchor" logged in with the password from a file, the chat window of
// `group` opened, its data under the stack's "client-data", on the session
// bus at `busAddress` (a bus of the test's own), everything it prints kept
// in `logFile`. `instanceName` keeps it apart from other tests' clients.
namespace ParentClient {

// What a test changes about that start.
struct Launch {
    // Empty: the parent client of this build.
    QString program;
    QStringList extraArguments;
    // The client's environment, before the bus and the data folder are set.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Where the client keeps its data; empty: the stack's "client-data".
    QString dataHome;
};

bool start(QProcess& client, const StackFixture& stack, const QString& group, const QString& busAddress,
           const QString& logFile, const QString& instanceName, const Launch& launch = {});

// The chat window once the group info arrived and the room logged in (its
// title then has the group's name); 0 when it did not come.
quint64 waitForChatWindow(int timeoutMs = 60000);

} // namespace ParentClient
