#pragma once

#include <QString>
#include <QStringList>

// Crash reports the chat room wrote under its data folder. The tests give
// the program a temporary data folder, so a report would go with it: these
// are copied next to the test's screenshots and handed back for the log.
class CrashReports {
public:
    // Copies each report folder found under `dataHome` into `artifacts`
    // (as crash-<folder name>) and returns the text of every report.
    static QStringList keep(const QString& dataHome, const QString& artifacts);
};
