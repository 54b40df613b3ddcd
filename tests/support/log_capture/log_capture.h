#pragma once

#include <QString>
#include <QTemporaryFile>

// Captures what the log library writes to standard error while it lives, so
// a test can check that a fault was logged with its fixed text.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QString text();
    bool contains(const QString& fragment) { return text().contains(fragment); }

private:
    QTemporaryFile file_;
    int savedStderr_ = -1;
};
