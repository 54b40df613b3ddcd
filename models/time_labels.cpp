/*
 * Decides which messages get a time label and writes it. It keeps one tracker for appends and one
 * for prepends. Dates are computed in zone_, or in the system zone when zone_ is invalid, against
 * clock_. turnDay rewrites labels already shown once midnight has passed.
 */
#include "models/time_labels.h"

namespace {

// Messages closer than this to the last labelled one share its label.
constexpr qint64 kLabelGapSecs = 600;

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

} // namespace

// The default clock is the system's current time; setClock replaces it.
TimeLabels::TimeLabels()
    : clock_([] { return QDateTime::currentSecsSinceEpoch(); })
{
}

QString TimeLabels::next(int timeStamp, bool atTop)
{
    // Both trackers start at 0, so the first message on each side is labelled.
    int& tracker = atTop ? lastTopTime_ : lastBottomTime_;
    // The difference is taken in 64 bits. With the tracker at 1000, stamp 1500 gives 500, which is
    // no label; stamp 1601 gives 601, which is labelled and becomes the tracker.
    if (static_cast<qint64>(timeStamp) - tracker <= kLabelGapSecs)
        return QString();
    tracker = timeStamp;

    const QDateTime now = localTime(clock_());
    const QString today = now.toString(kDateFormat);
    const QString yesterdayDate = now.addDays(-1).toString(kDateFormat);
    const QDateTime when = localTime(timeStamp);
    const QString date = when.toString(kDateFormat);

    // Today's labels carry only the time, yesterday's carry the yesterday text, and older ones
    // carry the yyyy-MM-dd date.
    QString label;
    if (date == yesterdayDate)
        label = yesterday() + QLatin1Char(' ');
    else if (date != today)
        label = date + QLatin1Char(' ');

    const int hour = when.time().hour();
    const QString minutes = QStringLiteral("%1").arg(when.time().minute(), 2, 10, QLatin1Char('0'));
    if (hour < 12)
        label += tr("上午 %1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minutes);
    else
        label += tr("下午 %1:%2").arg(hour - 12).arg(minutes);
    return label;
}

// A time-only label gains the yesterday prefix. A yesterday label has that text replaced by its
// date, which contains '-' and so is left alone on later days.
bool TimeLabels::turnDay(QString& label, int timeStamp) const
{
    // Labels with a date are already right on any later day.
    if (label.isEmpty() || label.contains(QLatin1Char('-')))
        return false;
    const QString yesterdayText = yesterday();
    if (label.contains(yesterdayText))
        label.replace(yesterdayText, localTime(timeStamp).toString(kDateFormat));
    else
        label.prepend(yesterdayText + QLatin1Char(' '));
    return true;
}

QString TimeLabels::yesterday()
{
    return tr("昨日");
}

QDateTime TimeLabels::localTime(qint64 secs) const
{
    return zone_.isValid() ? QDateTime::fromSecsSinceEpoch(secs, zone_) : QDateTime::fromSecsSinceEpoch(secs);
}
