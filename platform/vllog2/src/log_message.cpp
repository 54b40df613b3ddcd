/*
 * Collects a log statement's pieces into text_ and, when the temporary is destroyed, writes them
 * through LogCore as one line of the form [tag] file:line text, with line breaks inside the text
 * escaped.
 */
#include "vllog2/vllog2.h"

#include "log_core.h"

#include <cstring>

namespace vl {

namespace {

const char* baseName(const char* path)
{
    if (!path)
        return "";
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    // strrchr returns null when the character is absent, so the larger pointer is the later
    // separator: src/a\b.cpp gives b.cpp, and a path with neither separator is returned whole.
    const char* last = slash > backslash ? slash : backslash;
    return last ? last + 1 : path;
}

// A line break inside logged text (user names, server replies) would let it
// forge extra log lines; keep every statement on exactly one line.
std::string oneLine(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Only \n and \r are escaped, each as two visible characters; other control characters pass
    // through.
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

} // namespace

LogMessage::LogMessage(const char* file, int line, LogLevel level, const char* tag)
    : file_(file), line_(line), level_(level), tag_(tag ? tag : "")
{
}

LogMessage::~LogMessage()
{
    std::string line;
    line.reserve(text_.size() + 64);
    // An empty or null tag leaves the brackets out entirely.
    if (!tag_.empty())
        line += "[" + tag_ + "] ";
    line += baseName(file_);
    line += ":" + std::to_string(line_) + " ";
    line += oneLine(text_);
    LogCore::instance().write(level_, line);
}

LogMessage& LogMessage::operator<<(const QString& text)
{
    text_ += text.toStdString();
    return *this;
}

LogMessage& LogMessage::operator<<(const QByteArray& text)
{
    // Appended by length, so bytes after an embedded null are kept, and the bytes go in
    // unconverted.
    text_.append(text.constData(), static_cast<size_t>(text.size()));
    return *this;
}

LogMessage& LogMessage::operator<<(const char* text)
{
    // A null pointer is written as (null) instead of being dereferenced.
    text_ += text ? text : "(null)";
    return *this;
}

LogMessage& LogMessage::operator<<(const std::string& text)
{
    text_ += text;
    return *this;
}

LogMessage& LogMessage::operator<<(char c)
{
    text_ += c;
    return *this;
}

LogMessage& LogMessage::operator<<(bool value)
{
    text_ += value ? "true" : "false";
    return *this;
}

LogMessage& LogMessage::operator<<(int value)
{
    text_ += std::to_string(value);
    return *this;
}

LogMessage& LogMessage::operator<<(unsigned value)
{
    text_ += std::to_string(value);
    return *this;
}

LogMessage& LogMessage::operator<<(long value)
{
    text_ += std::to_string(value);
    return *this;
}

LogMessage& LogMessage::operator<<(unsigned long value)
{
    text_ += std::to_string(value);
    return *this;
}

LogMessage& LogMessage::operator<<(long long value)
{
    text_ += std::to_string(value);
    return *this;
}

LogMessage& LogMessage::operator<<(unsigned long long value)
{
    text_ += std::to_string(value);
    return *this;
}

LogMessage& LogMessage::operator<<(double value)
{
    // Up to 15 significant digits in the shorter of plain or exponent form: 0.1 prints as 0.1 and
    // 1e20 as 1e+20.
    text_ += QByteArray::number(value, 'g', 15).toStdString();
    return *this;
}

} // namespace vl
