/*
 * Keeps the process's one spdlog logger and replaces it whole when the destinations change. It
 * starts on stderr; init() then creates the log directory, deletes files past their age and opens
 * one file per enabled level plus optional stderr. Writers take a shared copy of the current
 * logger under the mutex and log outside it, so a swap never removes a logger from under a line
 * being written. Per-level switches must be set before init(), because openFiles reads them once.
 */
#include "log_core.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdio>
#include <vector>

namespace vl {

namespace {

// Time, level letter and thread; the caller's text carries tag, place and message.
const char* const kPattern = "%Y-%m-%d %H:%M:%S.%e %L %t %v";

// Any other value, including one out of range, logs at info.
spdlog::level::level_enum toSpd(LogLevel level)
{
    switch (level) {
    case LoglevelWarning:
        return spdlog::level::warn;
    case LoglevelError:
        return spdlog::level::err;
    default:
        return spdlog::level::info;
    }
}

std::shared_ptr<spdlog::logger> makeLogger(std::vector<spdlog::sink_ptr> sinks)
{
    auto logger = std::make_shared<spdlog::logger>("vllog2", sinks.begin(), sinks.end());
    logger->set_pattern(kPattern);
    // The logger lets info and above through and each file sink filters by its own level; flushing
    // on trace, the lowest level, writes every line out at once.
    logger->set_level(spdlog::level::info);
    // Crash reports copy the files as they are on disk: every line must be there.
    logger->flush_on(spdlog::level::trace);
    return logger;
}

// Derives the WARNING and ERROR names from the INFO one so all three follow one rule:
// app.exe.INFO.yyyyMMdd becomes app.exe.ERROR.yyyyMMdd.
QString levelFileName(const QString& programPath, const char* level, const QString& day)
{
    QString name = InfoLogFileName(programPath, day);
    return name.replace(QStringLiteral(".INFO."), QStringLiteral(".%1.").arg(QLatin1String(level)));
}

} // namespace

LogCore& LogCore::instance()
{
    static LogCore* core = new LogCore; // outlives every static that may log at exit
    return *core;
}

LogCore::LogCore()
{
    useStderrOnly();
}

void LogCore::disableIndividualOutput(LogLevel level)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Out-of-range levels are ignored; switching off INFO has no effect, since openFiles always
    // opens the INFO file.
    if (level >= LoglevelInfo && level <= LoglevelError)
        individual_[level] = false;
}

bool LogCore::init(const QString& programPath, const QString& directory, bool alsoToStderr, LogOverdue overdue)
{
    // Either failure leaves logging on stderr, and the error is reported there.
    if (directory.isEmpty() || !QDir().mkpath(directory)) {
        useStderrOnly();
        write(LoglevelError, "log directory cannot be created: " + directory.toStdString());
        return false;
    }
    // Old files are removed before today's are opened, so today's files are never among those
    // deleted.
    removeOverdue(programPath, directory, overdue);
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    auto logger = openFiles(programPath, directory, day, alsoToStderr);
    if (!logger) {
        useStderrOnly();
        return false;
    }
    install(logger, QDir(directory).absoluteFilePath(InfoLogFileName(programPath, day)));
    return true;
}

std::shared_ptr<spdlog::logger> LogCore::openFiles(const QString& programPath, const QString& directory,
                                                   const QString& day, bool alsoToStderr)
{
    // The switches are copied under the lock and the files are opened without it, because the
    // write() in the catch below takes the same lock.
    bool individual[3];
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::copy(individual_, individual_ + 3, individual);
    }
    const QDir dir(directory);
    std::vector<spdlog::sink_ptr> sinks;
    // spdlog throws when a file cannot be created; no file logger is built then and the caller
    // falls back to stderr.
    try {
        const struct {
            LogLevel level;
            const char* name;
        } files[] = {{LoglevelInfo, "INFO"}, {LoglevelWarning, "WARNING"}, {LoglevelError, "ERROR"}};
        for (const auto& file : files) {
            // A level switched off reaches only the INFO file (and stderr), which takes every
            // level.
            if (file.level != LoglevelInfo && !individual[file.level])
                continue;
            const QString path = dir.absoluteFilePath(levelFileName(programPath, file.name, day));
            auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.toStdString());
            sink->set_level(toSpd(file.level));
            sinks.push_back(sink);
        }
    } catch (const std::exception& e) {
        write(LoglevelError, std::string("log file cannot be opened: ") + e.what());
        return nullptr;
    }
    if (alsoToStderr)
        sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    return makeLogger(sinks);
}

void LogCore::useStderrOnly()
{
    install(makeLogger({std::make_shared<spdlog::sinks::stderr_sink_mt>()}), QString());
}

void LogCore::install(std::shared_ptr<spdlog::logger> logger, const QString& infoFile)
{
    std::shared_ptr<spdlog::logger> previous;
    std::lock_guard<std::mutex> lock(mutex_);
    // previous is declared before the lock, so the old logger is flushed under the lock but
    // released only after the mutex is; writers still holding a copy keep it alive.
    previous.swap(logger_);
    logger_ = std::move(logger);
    infoFile_ = infoFile;
    if (previous)
        previous->flush();
}

// Files are dated by name, so age is read from the name rather than from
// timestamps that copying or backups may have changed.
void LogCore::removeOverdue(const QString& programPath, const QString& directory, LogOverdue overdue)
{
    if (overdue == LogNeverOverdure)
        return;
    // With an empty day the INFO name ends in INFO.; removing that leaves the shared prefix, such
    // as app.exe., which matches every level's files.
    const QString prefix = InfoLogFileName(programPath, QString()).remove(QStringLiteral("INFO."));
    const QDate oldestKept = QDate::currentDate().addDays(-static_cast<int>(overdue));
    QDir dir(directory);
    const QStringList names = dir.entryList({prefix + QStringLiteral("*")}, QDir::Files);
    for (const QString& name : names) {
        // With a 7-day setting a file dated exactly seven days back is kept and one a day older is
        // deleted; names whose last part is not a date are left alone.
        const QDate day = QDate::fromString(name.section(QLatin1Char('.'), -1), QStringLiteral("yyyyMMdd"));
        if (day.isValid() && day < oldestKept)
            dir.remove(name);
    }
}

std::shared_ptr<spdlog::logger> LogCore::current() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return logger_;
}

void LogCore::write(LogLevel level, const std::string& line)
{
    // The constructor installs a stderr logger, so current() already has a logger before init()
    // runs.
    current()->log(toSpd(level), spdlog::string_view_t(line.data(), line.size()));
}

void LogCore::flush()
{
    current()->flush();
}

QString LogCore::infoFile() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return infoFile_;
}

} // namespace vl
