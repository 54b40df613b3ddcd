/*
 * Points file descriptor 2 at a temporary file while the object lives and puts the saved
 * descriptor back on destruction; text() flushes the log and stdio, then reads the whole file back
 * as UTF-8.
 */
#include "stderr_capture.h"

#include <cstdio>
#include <unistd.h>
#include <vllog2/vllog2.h>

StderrCapture::StderrCapture()
{
    file_.open();
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    dup2(file_.handle(), STDERR_FILENO);
}

StderrCapture::~StderrCapture()
{
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
}

QString StderrCapture::text()
{
    vl::FlushVLLog();
    std::fflush(stderr);
    QFile in(file_.fileName());
    in.open(QIODevice::ReadOnly);
    return QString::fromUtf8(in.readAll());
}
