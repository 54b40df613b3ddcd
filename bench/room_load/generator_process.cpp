/*
 * Prepares a load generator's process for many sockets and reads its one-line password file.
 */
#include "generator_process.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <fstream>

namespace generator_process {

void raiseFileLimit(long sockets, const char* program)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // Leaves 256 descriptors of headroom; 200 members need 456.
    const rlim_t wanted = rlim_t(sockets) + 256;
    // Raising the hard limit may be refused. In that case, or when the hard limit is already high
    // enough, the soft limit is raised to the hard limit, then re-read to check.
    if (limit.rlim_max < wanted) {
        rlimit raised{wanted, wanted};
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            return;
    }
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < wanted)
        std::fprintf(stderr, "%s: only %lu files may be open; members past that will fail\n", program,
                     static_cast<unsigned long>(limit.rlim_cur));
}

void ignoreBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

std::string firstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

} // namespace generator_process
