#pragma once

#include <QString>

struct stCrashEssentialInfo {
    QString productName;
    QString productVersion;
    QString dumpDirectory;
    bool uploadImmediately = false;
    int reserved1 = 0;
    int reserved2 = 0;
};

enum emCrashAdditionType {
    CrashAdditionUser = 1,
    CrashAdditionMacAddress = 2,
    CrashAdditionChannel = 3,
};

// On a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writes a report
// into the dump directory: product, version, additional info, a symbolized
// stack trace, and a copy of every file given to addLogFile. The signal then
// goes on to the handler installed before ours: a sanitizer's prints its own
// report, the default one ends the process by the signal (and a core dump).
class CrashRptMgr {
public:
    static CrashRptMgr* Instance();

    bool initialize(const stCrashEssentialInfo& info);
    void setAdditionalInfo(emCrashAdditionType type, const QString& text);
    void addLogFile(const QString& path, const QString& name);

private:
    CrashRptMgr() = default;
};
