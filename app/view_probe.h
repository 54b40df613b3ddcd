#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class FrameFigures;
class QQuickItem;
class QQuickWindow;
class QSocketNotifier;

// For benchmarks: with VELMO_VIEW_PROBE=<file> set, SIGUSR1 makes the
// program write what its chat window shows to that file, as key=value lines:
//   frames=N          frames swapped by the chat window since it opened
//   open_ms=N         process start to the first frame whose list has rows (-1 none yet)
//   rows=N            rows in the window's message list
//   last_on_screen=B  1 when that list's last row is drawn and the view ends at it
//   last_text=TEXT    first line of that row
//   window_active=B   1 when that window has the keyboard focus
//   heap_used_kb=N heap_free_kb=N
//                     heap in use, and held by the allocator but free
//   keys=N key_p50_ms=X key_max_ms=X
//                     key presses and their time to the first frame showing them
//   scroll_frames=N scroll_p50_ms=X scroll_p99_ms=X scroll_max_ms=X
//                     intervals between frames while recording
// SIGUSR2 starts recording frame intervals, and the next SIGUSR2 stops it.
// Once the window is found nothing runs between two signals except a few
// counters per frame, so the probe neither wakes the program nor draws
// anything itself.
class ViewProbe : public QObject {
    Q_OBJECT
public:
    // Null when the variable is not set.
    static ViewProbe* installFromEnvironment(QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ViewProbe(const QString& path, QObject* parent);
    static void onSignal(int signal);
    void onRequest();
    bool watchChatWindow(QQuickWindow* window);
    QQuickItem* messageList() const;
    QString report() const;

    QString path_;
    QSocketNotifier* notifier_ = nullptr;
    QPointer<QQuickWindow> window_;
    FrameFigures* figures_ = nullptr;
    bool recording_ = false;
};
