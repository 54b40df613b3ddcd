#pragma once

#include <QProcess>
#include <QString>

// A session bus of the test's own (dbus-daemon --session), so that nothing
// reaches the desktop the tests run on. Stopped by its pid when the object
// goes.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();

    bool start();
    QString address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};
