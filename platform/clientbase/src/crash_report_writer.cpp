/*
 * Writes one crash report from a fatal-signal handler using raw file descriptors. It creates a
 * per-crash folder, then writes a summary into crash.txt, copies the log files, and appends a
 * stack trace from backward-cpp. Paths and lines are built in fixed buffers through FixedText
 * rather than with allocating strings. write() returns a pointer into folder_, valid while the
 * writer lives.
 */
#include "crash_report_writer.h"

#include "fixed_text.h"

// Lets backward-cpp use libdw to resolve source files and lines.
#define BACKWARD_HAS_DW 1
#include <backward.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

// Retries a write interrupted by a signal. On any other error, or a zero-byte write, it gives up
// and drops the rest.
void writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void writeText(int fd, const char* text)
{
    writeAll(fd, text, std::strlen(text));
}

// Any signal not in the list is written as the plain word "signal".
const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// Reads the program counter saved in the signal context, so the trace can start at the crash site.
// On other architectures it returns nullptr and the trace is taken from the current frame instead.
void* faultingInstruction(void* context)
{
#if defined(__x86_64__)
    return reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
    (void)context;
    return nullptr;
#endif
}

} // namespace

CrashReportWriter::CrashReportWriter(const CrashSettings& settings, int signal, const siginfo_t* info, void* context)
    : settings_(settings), signal_(signal), info_(info), context_(context)
{
    // folder_ stays empty until makeFolder fills it.
    folder_[0] = '\0';
}

// The cheap, reliable parts go first: if symbolizing the stack faults in
// turn, the summary and the logs are already on disk.
const char* CrashReportWriter::write()
{
    if (!makeFolder())
        return nullptr;
    // Room for a folder path of up to 4096 bytes plus "/crash.txt".
    char path[4096 + 16];
    FixedText(path, sizeof path).add(folder_).add("/crash.txt");
    // The report is readable only by its owner, and any crash.txt already in the folder is
    // replaced.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    writeSummary(fd);
    copyLogFiles();
    writeStackTrace(fd);
    ::close(fd);
    return folder_;
}

bool CrashReportWriter::makeFolder()
{
    const time_t now = ::time(nullptr);
    struct tm local;
    ::localtime_r(&now, &local);
    FixedText name(folder_, sizeof folder_);
    // The folder is <dumpDirectory>/<product>_<date>-<time>_<pid>; a process with pid 4321 ends it
    // with "_4321".
    name.add(settings_.dumpDirectory.c_str()).add("/").add(settings_.product.c_str()).add("_");
    name.addNumber(static_cast<unsigned>(local.tm_year + 1900), 4)
        .addNumber(static_cast<unsigned>(local.tm_mon + 1), 2)
        .addNumber(static_cast<unsigned>(local.tm_mday), 2)
        .add("-")
        .addNumber(static_cast<unsigned>(local.tm_hour), 2)
        .addNumber(static_cast<unsigned>(local.tm_min), 2)
        .addNumber(static_cast<unsigned>(local.tm_sec), 2)
        .add("_")
        .addNumber(static_cast<unsigned long long>(::getpid()));
    // An existing folder is accepted, so two crashes of one process within the same second share
    // it.
    return ::mkdir(folder_, 0700) == 0 || errno == EEXIST;
}

void CrashReportWriter::writeSummary(int fd)
{
    char buffer[512];
    FixedText line(buffer, sizeof buffer);
    // Product and version have no bounded length, so they go straight to the file instead of
    // through the 512-byte line buffer.
    writeText(fd, "product: ");
    writeText(fd, settings_.product.c_str());
    writeText(fd, "\nversion: ");
    writeText(fd, settings_.version.c_str());
    line.add("\npid: ").addNumber(static_cast<unsigned long long>(::getpid()));
    line.add("\nsignal: ").addNumber(static_cast<unsigned>(signal_)).add(" (").add(signalName(signal_)).add(")");
    // Without siginfo, the code and the fault address are left out.
    if (info_) {
        line.add(" code ").addNumber(static_cast<unsigned>(info_->si_code));
        line.add(" address ").addHex(reinterpret_cast<unsigned long long>(info_->si_addr));
    }
    line.add("\n");
    writeAll(fd, line.text(), line.size());
    // additionalInfo already ends each of its lines with a newline.
    writeText(fd, settings_.additionalInfo.c_str());
    for (const CrashSettings::LogFile& log : settings_.logFiles) {
        writeText(fd, "log file: ");
        writeText(fd, log.name.c_str());
        writeText(fd, "\n");
    }
}

void CrashReportWriter::copyLogFiles()
{
    char target[4096 + 256];
    for (const CrashSettings::LogFile& log : settings_.logFiles) {
        // Each copy is named by its log file's name inside the report folder.
        FixedText(target, sizeof target).add(folder_).add("/").add(log.name.c_str());
        copyFile(log.source.c_str(), target);
    }
}

void CrashReportWriter::copyFile(const char* from, const char* to)
{
    const int in = ::open(from, O_RDONLY | O_CLOEXEC);
    // A log file that cannot be opened is skipped without a note.
    if (in < 0)
        return;
    const int out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out >= 0) {
        char chunk[8192];
        ssize_t n;
        // Copies in 8 KiB chunks until end of file or an error. A read interrupted by a signal is
        // retried.
        while ((n = ::read(in, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0)
                writeAll(out, chunk, static_cast<size_t>(n));
        }
        ::close(out);
    }
    ::close(in);
}

// Symbolizing allocates and reads debug information; that is not
// async-signal-safe, which is why it runs last.
void CrashReportWriter::writeStackTrace(int fd)
{
    writeText(fd, "stack trace:\n");
    // The duplicate lets fclose release its own descriptor while fd stays open for write() to
    // close.
    const int copy = ::dup(fd);
    FILE* file = copy >= 0 ? ::fdopen(copy, "w") : nullptr;
    if (!file)
        return;
    backward::StackTrace trace;
    void* instruction = context_ ? faultingInstruction(context_) : nullptr;
    void* faultAddress = info_ ? info_->si_addr : nullptr;
    // At most 64 frames are collected, passing the context and fault address along.
    if (instruction)
        trace.load_from(instruction, 64, context_, faultAddress);
    else
        trace.load_here(64, context_, faultAddress);
    backward::Printer printer;
    // Leaves out source snippets and colour codes, and prints each frame's address and object
    // file.
    printer.snippet = false;
    printer.color_mode = backward::ColorMode::never;
    printer.address = true;
    printer.object = true;
    printer.print(trace, file);
    std::fclose(file);
}
