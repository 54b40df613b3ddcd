// Minimal log library for the tests while the platform's own has no build of
// its own yet: one line per statement on standard error.
#include <vllog2/vllog2.h>

#include <cstdio>

namespace vl {

// Implements the vl logging API by collecting each streamed value as text in a LogMessage; when
// the message is destroyed at the end of the statement, it writes one line to standard error and
// flushes it. The file-based setup and query functions do nothing and return false or empty
// strings. A null tag is stored as an empty string.
LogMessage::LogMessage(const char* file, int line, LogLevel level, const char* tag)
    : file_(file)
    , line_(line)
    , level_(level)
    , tag_(tag ? tag : "")
{
}

LogMessage::~LogMessage()
{
    static const char* const names[] = {"INFO", "WARNING", "ERROR"};
    // Line layout is level name, file:line, tag in brackets, then the text, for example "<level>
    // a.cpp:7 [im] ready"; flushing at once keeps lines in order with the test runner's own
    // output.
    std::fprintf(stderr, "%s %s:%d [%s] %s\n", names[level_], file_, line_, tag_.c_str(), text_.c_str());
    std::fflush(stderr);
}

LogMessage& LogMessage::operator<<(const QString& text) { text_ += text.toStdString(); return *this; }
LogMessage& LogMessage::operator<<(const QByteArray& text) { text_ += text.toStdString(); return *this; }
// A null C string appends nothing instead of being dereferenced.
LogMessage& LogMessage::operator<<(const char* text) { text_ += text ? text : ""; return *this; }
LogMessage& LogMessage::operator<<(const std::string& text) { text_ += text; return *this; }
LogMessage& LogMessage::operator<<(char c) { text_ += c; return *this; }
LogMessage& LogMessage::operator<<(bool value) { text_ += value ? "true" : "false"; return *this; }
LogMessage& LogMessage::operator<<(int value) { text_ += std::to_string(value); return *this; }
LogMessage& LogMessage::operator<<(unsigned value) { text_ += std::to_string(value); return *this; }
LogMessage& LogMessage::operator<<(long value) { text_ += std::to_string(value); return *this; }
LogMessage& LogMessage::operator<<(unsigned long value) { text_ += std::to_string(value); return *this; }
LogMessage& LogMessage::operator<<(long long value) { text_ += std::to_string(value); return *this; }
LogMessage& LogMessage::operator<<(unsigned long long value) { text_ += std::to_string(value); return *this; }
// std::to_string prints six decimals, so 0.5 appears as 0.500000.
LogMessage& LogMessage::operator<<(double value) { text_ += std::to_string(value); return *this; }

void DisableLogLevelIndividualOutput(LogLevel) {}
// Always reports failure, so callers see file logging as not set up.
bool InitVLLog(const char*, const char*, bool, LogOverdue) { return false; }
QString CurrentInfoLogFile() { return QString(); }
QString InfoLogFileName(const QString&, const QString&) { return QString(); }
void FlushVLLog() { std::fflush(stderr); }

} // namespace vl
