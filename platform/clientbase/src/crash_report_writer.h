#pragma once

#include "crash_settings.h"

#include <csignal>

// Writes one crash report from inside a fatal-signal handler: a folder
// "<product>_<yyyyMMdd-hhmmss>_<pid>" in the dump directory holding
// "crash.txt" and a copy of every log file.
class CrashReportWriter {
public:
    CrashReportWriter(const CrashSettings& settings, int signal, const siginfo_t* info, void* context);

    // Returns the folder written, or nullptr when it could not be created.
    const char* write();

private:
    bool makeFolder();
    void writeSummary(int fd);
    void writeStackTrace(int fd);
    void copyLogFiles();
    static void copyFile(const char* from, const char* to);

    const CrashSettings& settings_;
    int signal_;
    const siginfo_t* info_;
    void* context_;
    char folder_[4096];
};
