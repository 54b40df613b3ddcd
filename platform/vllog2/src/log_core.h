/*
 * Declares the singleton that LogMessage writes through; one mutex guards all its state, and the
 * logger is replaced whole, never modified in place.
 */
#pragma once

#include "vllog2/vllog2.h"

#include <QString>
#include <memory>
#include <mutex>

namespace spdlog {
class logger;
}

namespace vl {

// Owns the process's log destinations. Lines logged before init() go to
// stderr so nothing is lost during early start-up.
class LogCore {
public:
    static LogCore& instance();

    void disableIndividualOutput(LogLevel level);
    bool init(const QString& programPath, const QString& directory, bool alsoToStderr, LogOverdue overdue);
    void write(LogLevel level, const std::string& line);
    void flush();
    QString infoFile() const;

private:
    LogCore();
    std::shared_ptr<spdlog::logger> current() const;
    void useStderrOnly();
    void install(std::shared_ptr<spdlog::logger> logger, const QString& infoFile);
    std::shared_ptr<spdlog::logger> openFiles(const QString& programPath, const QString& directory,
                                              const QString& day, bool alsoToStderr);
    // Static: it touches only the directory, not the logger state.
    static void removeOverdue(const QString& programPath, const QString& directory, LogOverdue overdue);

    mutable std::mutex mutex_;
    std::shared_ptr<spdlog::logger> logger_;
    QString infoFile_;
    // Indexed by LogLevel value; openFiles never reads the INFO entry, since the INFO file is
    // always opened.
    bool individual_[3] = {true, true, true};
};

} // namespace vl
