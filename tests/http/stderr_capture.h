#pragma once

#include <QString>
#include <QTemporaryFile>

// Collects what is written to standard error (where the log goes in tests)
// while it lives.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    QString text();

private:
    QTemporaryFile file_;
    int saved_ = -1;
};
