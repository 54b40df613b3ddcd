#pragma once

#include <QString>
#include <QVariantMap>

// Analytics reporting as the application sees it: fill the extension keys
// of the next event, then report it under its event code.
class ReportBase {
public:
    virtual ~ReportBase() = default;

    // Replaces the extension keys of the next report.
    virtual void set(const QVariantMap& ext) = 0;
    // Adds keys to them; a key given again takes the new value.
    virtual void addExt(const QVariantMap& ext) = 0;
    // Queues one event with the current keys; it never blocks.
    virtual void report(const QString& eventCode) = 0;

protected:
    // Asks the application for the identity stamped on each event.
    // Returns false when it has none; the event then goes without it.
    virtual bool getReportIdentity(QString& appVersion, QString& userId) = 0;
};
