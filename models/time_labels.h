#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <functional>

// The time labels shown above messages: which message gets one, what it
// reads, and how it reads once local midnight has passed. Live messages
// (appended at the bottom) and history pages (prepended at the top) are
// labelled against separate trackers.
class TimeLabels {
    Q_DECLARE_TR_FUNCTIONS(TimeLabels)

public:
    // Current time, seconds since the epoch.
    using Clock = std::function<qint64()>;

    TimeLabels();

    // The label of a message about to be appended (atTop false) or
    // prepended (atTop true); empty when it is within ten minutes of the
    // last labelled message on that side.
    QString next(int timeStamp, bool atTop);
    // Before a history page, so its oldest message gets a label.
    void resetTop() { lastTopTime_ = 0; }
    // Rewrites `label`, given to a message stamped `timeStamp` before the
    // midnight just passed: today's becomes yesterday's, yesterday's gets its
    // date. False when the label stays as it is.
    bool turnDay(QString& label, int timeStamp) const;

    // Labels follow this clock and zone; by default the system's.
    void setClock(Clock clock) { clock_ = std::move(clock); }
    void setTimeZone(const QTimeZone& zone) { zone_ = zone; }

private:
    QDateTime localTime(qint64 secs) const;
    // The one text for yesterday: labels are matched against it at midnight.
    static QString yesterday();

    int lastBottomTime_ = 0;
    int lastTopTime_ = 0;
    Clock clock_;
    QTimeZone zone_;
};
