#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <atomic>

class QQuickWindow;
class QSocketNotifier;

// For benchmarks: with VELMO_VIEW_PROBE=<file> set, SIGUSR1 makes the
// program write what its windows show to that file, as key=value lines:
//   frames=N          frames swapped by all windows since the first SIGUSR1
//   rows=N            rows in the message list of the first chat window
//   last_on_screen=B  1 when that list's last row is drawn and the view ends at it
//   last_text=TEXT    first line of that row
//   window_active=B   1 when that window has the keyboard focus
// Nothing runs between two signals except a counter per swapped frame, so
// the probe neither wakes the program nor draws anything itself.
class ViewProbe : public QObject {
    Q_OBJECT
public:
    // Null when the variable is not set.
    static ViewProbe* installFromEnvironment(QObject* parent);

private:
    ViewProbe(const QString& path, QObject* parent);
    static void onSignal(int);
    void onRequest();
    void watchNewWindows();
    QString report() const;

    QString path_;
    QSocketNotifier* notifier_ = nullptr;
    QSet<QQuickWindow*> watched_;
    std::atomic<long> frames_{0};
};
