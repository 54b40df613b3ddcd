/*
 * While a LogCapture object exists, standard error is redirected into a temporary file. The
 * destructor puts the real stderr back and then replays what was captured, so the lines still
 * reach the test's output. text() flushes the log library first, so it reads everything written so
 * far.
 */
#include "log_capture.h"

#include <cstdio>
#include <unistd.h>
#include <vllog2/vllog2.h>

LogCapture::LogCapture()
{
    file_.open();
    // Flushed before the redirect, so output buffered earlier still reaches the real stderr and
    // not the file.
    std::fflush(stderr);
    savedStderr_ = dup(STDERR_FILENO);
    dup2(file_.handle(), STDERR_FILENO);
}

LogCapture::~LogCapture()
{
    std::fflush(stderr);
    // The original descriptor is restored before the captured text is written, so the replay goes
    // to the real stderr.
    dup2(savedStderr_, STDERR_FILENO);
    close(savedStderr_);
    // Let the captured lines still reach the test's output.
    std::fputs(text().toLocal8Bit().constData(), stderr);
}

QString LogCapture::text()
{
    // Flushes the log library and then stdio, so lines still buffered in either appear in the file
    // before it is read.
    vl::FlushVLLog();
    std::fflush(stderr);
    QFile in(file_.fileName());
    in.open(QIODevice::ReadOnly);
    return QString::fromUtf8(in.readAll());
}
