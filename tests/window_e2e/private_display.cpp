/*
 * Runs Xvfb as a child process, reads back the display number it chose, and points DISPLAY at it;
 * the destructor stops the server.
 */
#include "private_display.h"

#include <QDeadlineTimer>

namespace {

constexpr int kStartTimeoutMs = 20000;

} // namespace

PrivateDisplay::~PrivateDisplay()
{
    // Asks the server to end, and kills it only if it is still running after 5 s.
    if (server_.state() == QProcess::NotRunning)
        return;
    server_.terminate();
    if (!server_.waitForFinished(5000)) {
        server_.kill();
        server_.waitForFinished();
    }
}

bool PrivateDisplay::start(const QSize& screen)
{
    // -displayfd: the server picks a free number and writes it to its output
    // once it accepts connections.
    server_.setStandardErrorFile(QProcess::nullDevice());
    server_.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                                           QString("%1x%2x24").arg(screen.width()).arg(screen.height())});
    if (!server_.waitForStarted()) {
        error_ = QStringLiteral("Xvfb did not start: ") + server_.errorString();
        return false;
    }
    QByteArray output;
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // Reads until a whole line arrives, the server exits, or 20 s pass.
    while (!output.contains('\n') && server_.state() == QProcess::Running && !deadline.hasExpired()) {
        // The remaining time is clamped to at least 1 ms, so the wait is never given zero or a
        // negative value.
        server_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        output += server_.readAllStandardOutput();
    }
    bool ok = false;
    // Output "99\n" gives 99, so DISPLAY becomes ":99"; empty or partial output fails here.
    const int number = output.trimmed().toInt(&ok);
    if (!ok) {
        error_ = QStringLiteral("Xvfb gave no display number");
        return false;
    }
    qputenv("DISPLAY", QByteArray(":") + QByteArray::number(number));
    return true;
}
