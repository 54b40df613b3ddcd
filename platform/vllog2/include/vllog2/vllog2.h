// VLLog2: the platform's logging library.
//
// One statement writes one line:
//   vl::LogMessage(__FILE__, __LINE__, vl::LoglevelError, "http") << "url: " << url;
// The line is written when the temporary is destroyed. Lines go to the day's
// INFO file (every level) and, unless disabled, to a WARNING and an ERROR
// file holding their level and above, and to standard error.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string>

namespace vl {

enum LogLevel { LoglevelInfo = 0, LoglevelWarning = 1, LoglevelError = 2 };

// How long old log files are kept. Only "never delete" is used by the chat room.
enum LogOverdue { LogNeverOverdure = 0, LogOverdue7Days = 7, LogOverdue30Days = 30 };

class LogMessage {
public:
    LogMessage(const char* file, int line, LogLevel level, const char* tag = nullptr);
    ~LogMessage();
    LogMessage(const LogMessage&) = delete;
    LogMessage& operator=(const LogMessage&) = delete;

    LogMessage& operator<<(const QString& text);
    LogMessage& operator<<(const QByteArray& text);
    LogMessage& operator<<(const char* text);
    LogMessage& operator<<(const std::string& text);
    LogMessage& operator<<(char c);
    LogMessage& operator<<(bool value);
    LogMessage& operator<<(int value);
    LogMessage& operator<<(unsigned value);
    LogMessage& operator<<(long value);
    LogMessage& operator<<(unsigned long value);
    LogMessage& operator<<(long long value);
    LogMessage& operator<<(unsigned long long value);
    LogMessage& operator<<(double value);

private:
    const char* file_;
    int line_;
    LogLevel level_;
    std::string tag_;
    std::string text_;
};

// Before InitVLLog: the level's lines go only to the INFO file (and stderr),
// not to a file of their own.
void DisableLogLevelIndividualOutput(LogLevel level);

// Opens the day's log files in `directory` (created when missing). The files
// are named after the program: "<name>.exe.<LEVEL>.<yyyyMMdd>", the name being
// the file name of `programPath` (".exe" is added where the platform's
// executables have none, so every platform sees the same names). Returns false
// when the directory cannot be written; logging then goes to stderr only.
bool InitVLLog(const char* programPath, const char* directory, bool alsoToStderr, LogOverdue overdue);

// Full path of the INFO file that InitVLLog opened, empty before.
QString CurrentInfoLogFile();

// The file name InitVLLog gives the INFO file of `programPath` for `yyyymmdd`.
QString InfoLogFileName(const QString& programPath, const QString& yyyymmdd);

// Writes buffered lines to disk.
void FlushVLLog();

} // namespace vl

#define VLOG_INFO(tag) vl::LogMessage(__FILE__, __LINE__, vl::LoglevelInfo, tag)
#define VLOG_WARNING(tag) vl::LogMessage(__FILE__, __LINE__, vl::LoglevelWarning, tag)
#define VLOG_ERROR(tag) vl::LogMessage(__FILE__, __LINE__, vl::LoglevelError, tag)
