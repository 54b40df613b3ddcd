#include "app/frame_figures.h"

#include <QKeyEvent>
#include <QMutexLocker>
#include <QQuickItem>
#include <QQuickWindow>

#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

qint64 clockNs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The process's start on the boot clock (field 22 of /proc/self/stat, in ticks).
qint64 processStartNs()
{
    std::ifstream statFile("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    // The command name may hold spaces: fields are counted after its ')'.
    std::size_t at = stat.rfind(')');
    if (at == std::string::npos)
        return 0;
    const int fieldsAfterName = 22 - 2;
    for (int field = 0; field < fieldsAfterName && at != std::string::npos; ++field)
        at = stat.find(' ', at + 1);
    if (at == std::string::npos)
        return 0;
    const long long ticks = std::stoll(stat.substr(at + 1));
    return ticks * (1000000000LL / sysconf(_SC_CLK_TCK));
}

// Key events carry the display server's time in ms on its monotonic clock,
// cut to 32 bits.
double msSinceServerTime(unsigned long serverMs)
{
    const quint32 nowMs = quint32(clockNs(CLOCK_MONOTONIC) / 1000000);
    return double(quint32(nowMs - quint32(serverMs)));
}

} // namespace

FrameFigures::FrameFigures(QQuickWindow* window, QQuickItem* list, QObject* parent)
    : QObject(parent), list_(list), processStartNs_(processStartNs())
{
    // Direct: emitted on the render thread when there is one, and the
    // figures must not include the time a queued call waits.
    connect(window, &QQuickWindow::beforeSynchronizing, this, &FrameFigures::onBeforeSynchronizing,
            Qt::DirectConnection);
    connect(window, &QQuickWindow::frameSwapped, this, &FrameFigures::onFrameSwapped, Qt::DirectConnection);
    window->installEventFilter(this);
}

bool FrameFigures::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
        // Keys taken within one frame: the first one waited longest.
        unsigned long none = 0;
        keyPressedAt_.compare_exchange_strong(none, static_cast<QKeyEvent*>(event)->timestamp());
    }
    return QObject::eventFilter(watched, event);
}

void FrameFigures::onBeforeSynchronizing()
{
    // The window's thread waits while its scene is synchronised.
    if (openMs_.load() < 0 && list_ && list_->property("count").toInt() > 0)
        rowsSynced_.store(true);
    keySyncedAt_.store(keyPressedAt_.exchange(0));
}

void FrameFigures::onFrameSwapped()
{
    ++frames_;
    if (openMs_.load() < 0 && rowsSynced_.load())
        openMs_.store(long((clockNs(CLOCK_BOOTTIME) - processStartNs_) / 1000000));
    const unsigned long keyAt = keySyncedAt_.exchange(0);
    const bool recording = recording_.load();
    if (keyAt == 0 && !recording)
        return;
    QMutexLocker lock(&mutex_);
    if (keyAt != 0)
        keyLatenciesMs_ << msSinceServerTime(keyAt);
    if (recording) {
        const qint64 now = clockNs(CLOCK_MONOTONIC);
        if (lastSwapNs_ >= 0)
            intervalsMs_ << (now - lastSwapNs_) / 1e6;
        lastSwapNs_ = now;
    }
}

QVector<double> FrameFigures::keyLatenciesMs() const
{
    QMutexLocker lock(&mutex_);
    return keyLatenciesMs_;
}

void FrameFigures::setRecordingIntervals(bool on)
{
    QMutexLocker lock(&mutex_);
    if (on) {
        intervalsMs_.clear();
        lastSwapNs_ = -1;
    }
    recording_.store(on);
}

QVector<double> FrameFigures::frameIntervalsMs() const
{
    QMutexLocker lock(&mutex_);
    return intervalsMs_;
}
