#pragma once

#include <QProcess>
#include <QSize>
#include <QString>

// An X server of the test's own (Xvfb on a free display number). The tests
// drive the window with the pointer and keyboard and read the screen, so
// they cannot share a display: another test's window shown at the same
// place (there is no window manager, every window opens at 0,0) would take
// their clicks and cover their screenshots.
class PrivateDisplay {
public:
    PrivateDisplay() = default;
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    ~PrivateDisplay();

    // Starts the server and points DISPLAY at it for this process and every
    // process it starts afterwards.
    bool start(const QSize& screen = QSize(1280, 1024));
    QString errorString() const { return error_; }

private:
    QProcess server_;
    QString error_;
};
