#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

// The IM server processes' own CPU time and resident memory, read from
// /proc: what the room costs the server, apart from the load generator.
class ServerProbe {
public:
    explicit ServerProbe(std::vector<pid_t> pids);

    // User plus system time of all the processes' threads, in µs.
    int64_t cpuUs() const;
    // Sum of the processes' resident set, in KB.
    int64_t rssKb() const;
    // Time the processes' threads were ready to run but waited for a core, in µs.
    int64_t waitUs() const;
    // The same for one process (0: this one), from /proc/PID/task/*/schedstat.
    static int64_t runQueueWaitUs(pid_t pid);
    bool empty() const { return pids_.empty(); }

private:
    std::vector<pid_t> pids_;
    long ticksPerSecond_;
};
