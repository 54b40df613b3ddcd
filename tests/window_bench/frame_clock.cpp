/*
 * Measures the gaps between swapped frames of one window. `start` clears earlier samples and asks
 * for a frame. Each swap while running records the gap since the previous swap and queues the next
 * update, so frames follow one another without waiting for changes. `stop` ends the recording, and
 * `percentile` and `maxMs` then read the kept gaps in milliseconds.
 */
#include "frame_clock.h"

#include <QQuickWindow>
#include <algorithm>

FrameClock::FrameClock(QQuickWindow* window, QObject* parent) : QObject(parent), window_(window)
{
    clock_.start();
    // Direct: the figures must not include the time a queued call waits.
    connect(window_, &QQuickWindow::frameSwapped, this, &FrameClock::onSwapped, Qt::DirectConnection);
}

void FrameClock::start()
{
    intervalsMs_.clear();
    // -1 means the first swap after start only sets the reference point, so n swaps give n-1
    // intervals.
    lastNs_ = -1;
    running_ = true;
    window_->update();
}

void FrameClock::stop()
{
    running_ = false;
}

void FrameClock::onSwapped()
{
    const qint64 now = clock_.nsecsElapsed();
    if (running_) {
        if (lastNs_ >= 0)
            intervalsMs_ << (now - lastNs_) / 1e6;
        lastNs_ = now;
        QMetaObject::invokeMethod(window_, "update", Qt::QueuedConnection);
    }
    emit swapped();
}

double FrameClock::percentile(double p) const
{
    if (intervalsMs_.isEmpty())
        return 0;
    QVector<double> sorted = intervalsMs_;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank, rounded: with 201 samples p=99 gives 0.99*200+0.5=198.5, which truncates to
    // index 198.
    const int at = std::min<int>(sorted.size() - 1, static_cast<int>(p / 100.0 * (sorted.size() - 1) + 0.5));
    return sorted[at];
}

double FrameClock::maxMs() const
{
    return intervalsMs_.isEmpty() ? 0 : *std::max_element(intervalsMs_.begin(), intervalsMs_.end());
}
