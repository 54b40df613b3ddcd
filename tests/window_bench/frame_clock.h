#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QVector>

class QQuickWindow;

// Records the time between swapped frames of one window and, while
// `keepDrawing` is set, asks for the next frame at once so that the figures
// show what a frame costs rather than how often something changed.
class FrameClock : public QObject {
    Q_OBJECT
public:
    explicit FrameClock(QQuickWindow* window, QObject* parent = nullptr);

    void start();
    void stop();
    int frames() const { return intervalsMs_.size(); }
    double percentile(double p) const;
    double maxMs() const;

signals:
    void swapped();

private:
    void onSwapped();

    QQuickWindow* window_;
    QElapsedTimer clock_;
    qint64 lastNs_ = -1;
    bool running_ = false;
    QVector<double> intervalsMs_;
};
