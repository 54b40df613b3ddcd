#pragma once

#include <QMutex>
#include <QObject>
#include <QVector>

#include <atomic>

class QQuickItem;
class QQuickWindow;

// For benchmarks (see ViewProbe): what one chat window's frames tell about
// its responsiveness. Frames are counted where they are swapped (the render
// thread when there is one); what a frame shows is read while the scene is
// synchronised, when the window's own thread waits.
//   - open time: from the start of the process to the first frame whose
//     message list has rows;
//   - key latency: from the display server's time stamp of a key press to
//     the first frame synchronised after the window took the key;
//   - frame intervals while recording (the bench scrolls meanwhile).
class FrameFigures : public QObject {
    Q_OBJECT
public:
    FrameFigures(QQuickWindow* window, QQuickItem* list, QObject* parent);

    long frames() const { return frames_.load(); }
    // -1 until the first frame with rows.
    long openMs() const { return openMs_.load(); }
    QVector<double> keyLatenciesMs() const;
    // Starts (true) or stops recording the intervals between frames.
    void setRecordingIntervals(bool on);
    QVector<double> frameIntervalsMs() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onBeforeSynchronizing();
    void onFrameSwapped();

    QQuickItem* list_;
    const qint64 processStartNs_;
    std::atomic<long> frames_{0};
    std::atomic<long> openMs_{-1};
    // Written on the window's thread while the scene is not synchronised,
    // read while it is: the sync is the hand-over point.
    std::atomic<bool> rowsSynced_{false};
    std::atomic<unsigned long> keyPressedAt_{0};
    std::atomic<unsigned long> keySyncedAt_{0};
    std::atomic<bool> recording_{false};
    qint64 lastSwapNs_ = -1;
    mutable QMutex mutex_;
    QVector<double> keyLatenciesMs_;
    QVector<double> intervalsMs_;
};
