/*
 * Reads the server processes' CPU time, resident memory and run-queue wait from /proc, summed over
 * the given pids. Each call reads afresh, so callers take two readings and subtract.
 */
#include "server_probe.h"

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

// Clock ticks per second, used to turn the stat file's tick counts into µs.
ServerProbe::ServerProbe(std::vector<pid_t> pids)
    : pids_(std::move(pids))
    , ticksPerSecond_(sysconf(_SC_CLK_TCK))
{
}

int64_t ServerProbe::cpuUs() const
{
    int64_t ticks = 0;
    for (const pid_t pid : pids_) {
        // A process that is gone yields an empty line, which the bracket check below skips.
        std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(file, text);
        // Fields after the command name, which may hold spaces, in brackets.
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        // Skips the closing bracket and the space after it.
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        // Field 3 (state) is the first here; utime and stime are fields 14 and 15.
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i >= 14)
                ticks += std::stoll(field);
        }
    }
    // For example, 250 ticks at 100 a second is 2,500,000 µs.
    return ticks * 1000000 / ticksPerSecond_;
}

int64_t ServerProbe::rssKb() const
{
    int64_t total = 0;
    for (const pid_t pid : pids_) {
        std::ifstream file("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(file, line)) {
            // The value on this line is in kB; stoll skips the leading blanks and stops before the
            // unit.
            if (line.rfind("VmRSS:", 0) == 0)
                total += std::stoll(line.substr(6));
        }
    }
    return total;
}

int64_t ServerProbe::waitUs() const
{
    int64_t total = 0;
    for (const pid_t pid : pids_)
        total += runQueueWaitUs(pid);
    return total;
}

int64_t ServerProbe::runQueueWaitUs(pid_t pid)
{
    // pid 0 reads this process through /proc/self.
    const std::string tasks = "/proc/" + (pid ? std::to_string(pid) : std::string("self")) + "/task";
    DIR* dir = opendir(tasks.c_str());
    // A process that is gone adds nothing.
    if (!dir)
        return 0;
    int64_t waitNs = 0;
    while (const dirent* entry = readdir(dir)) {
        // Skips the . and .. entries.
        if (entry->d_name[0] == '.')
            continue;
        // Time on a core, time waiting for one (ns), time slices.
        std::ifstream file(tasks + "/" + entry->d_name + "/schedstat");
        int64_t running = 0, waiting = 0;
        if (file >> running >> waiting)
            waitNs += waiting;
    }
    closedir(dir);
    // Converts ns to µs.
    return waitNs / 1000;
}
