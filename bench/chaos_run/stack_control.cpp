/*
 * Drives a local stack's processes through pid files in its state folder, accepting a pid only
 * while /proc shows the state path in that process's command line. Nodes and service instances are
 * signalled directly. Steps run the step command through /bin/sh in the background: startStep
 * launches one, stepRunning polls and reaps it, and lastStepOk reads its exit status once polling
 * returns false. roomNode runs a step synchronously and reads its answer, and memory reads
 * resident sizes from /proc.
 */
#include "stack_control.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

// Passed to posix_spawn so the step inherits this process's environment.
extern char** environ;

namespace {

std::string readAll(const std::string& path)
{
    // An unreadable file yields an empty string.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

pid_t parentOf(pid_t pid)
{
    const std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may itself hold spaces or ')', so the last ')' ends it; for
    // "123 (a b) S 45 ..." the state is S and the parent is 45.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = -1;
    rest >> state >> parent;
    return parent;
}

} // namespace

StackControl::StackControl(std::string stateDir, std::string stepCommand, std::string logFile, int nodes, int instances)
    : state_(std::move(stateDir))
    , step_(std::move(stepCommand))
    , log_(std::move(logFile))
    , nodes_(nodes)
    , instances_(instances)
{
}

pid_t StackControl::ours(const std::string& pidFile) const
{
    std::ifstream file(pidFile);
    long pid = 0;
    // Pids 0 and 1 are refused, as are unreadable files; signalling pid 0 would reach the caller's
    // whole process group.
    if (!(file >> pid) || pid <= 1)
        return -1;
    std::string commandLine = readAll("/proc/" + std::to_string(pid) + "/cmdline");
    // cmdline separates arguments with NUL bytes, so joining them with spaces lets the state path
    // match anywhere in the line; a process that has exited leaves it empty and no longer counts.
    for (char& c : commandLine)
        if (c == '\0')
            c = ' ';
    return commandLine.find(state_) != std::string::npos ? pid_t(pid) : -1;
}

pid_t StackControl::nodePid(int node) const
{
    return ours(state_ + "/im-node" + std::to_string(node) + "/ejabberd.pid");
}

pid_t StackControl::instancePid(int instance) const
{
    return ours(state_ + "/platform-api-" + std::to_string(instance) + ".pid");
}

pid_t StackControl::databasePid() const
{
    return ours(state_ + "/postgres/data/postmaster.pid");
}

uint16_t StackControl::nodePort(int node) const
{
    std::ifstream env(state_ + "/im-node" + std::to_string(node) + "/ejabberd.env");
    std::string line;
    // 16 is the length of the prefix; the port is 0 when the file or the line is missing.
    while (std::getline(env, line))
        if (line.rfind("VELMO_XMPP_PORT=", 0) == 0)
            return uint16_t(std::stoi(line.substr(16)));
    return 0;
}

// After SIGKILL, waits up to 200 × 10 ms = 2 s for the pid to stop being ours, to vanish, or to
// turn zombie, and returns true even if none of these happened in time.
bool StackControl::killNode(int node)
{
    const pid_t pid = nodePid(node);
    if (pid <= 0 || ::kill(pid, SIGKILL) != 0)
        return false;
    // Gone once its pid no longer names our state folder (the stack's start reaps it).
    for (int i = 0; i < 200 && nodePid(node) == pid && ::kill(pid, 0) == 0; ++i) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        bool zombie = false;
        while (std::getline(status, line))
            zombie |= line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos;
        if (zombie)
            break;
        usleep(10000);
    }
    return true;
}

bool StackControl::stopNode(int node)
{
    const pid_t pid = nodePid(node);
    // A stopped node stays frozen until continueNode sends SIGCONT.
    return pid > 0 && ::kill(pid, SIGSTOP) == 0;
}

bool StackControl::continueNode(int node)
{
    const pid_t pid = nodePid(node);
    return pid > 0 && ::kill(pid, SIGCONT) == 0;
}

bool StackControl::stopInstance(int instance)
{
    const pid_t pid = instancePid(instance);
    // Returns once the signal is sent, without waiting for the instance to exit.
    return pid > 0 && ::kill(pid, SIGTERM) == 0;
}

bool StackControl::startStep(const std::string& action)
{
    if (stepRunning())
        return false;
    // Output and errors are appended to the log, and stdin comes from /dev/null; the action itself
    // is not quoted.
    const std::string command = step_ + " " + action + " >>'" + log_ + "' 2>&1 </dev/null";
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group: a terminal's Ctrl-C reaches the run, which ends it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    const int error = posix_spawn(&stepPid_, "/bin/sh", nullptr, &attributes, const_cast<char**>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        stepPid_ = -1;
        return false;
    }
    return true;
}

int StackControl::roomNode(const std::string& group) const
{
    // Unlike startStep, this blocks until the step ends. Only its stderr goes to the log, and the
    // answer is its first line of output (up to 63 characters), read as 0 when empty or not a
    // number.
    const std::string command = step_ + " room-node '" + group + "' 2>>'" + log_ + "' </dev/null";
    FILE* answer = popen(command.c_str(), "r");
    if (!answer)
        return 0;
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, answer) != nullptr;
    pclose(answer);
    return read ? std::atoi(line) : 0;
}

bool StackControl::stepRunning()
{
    if (stepPid_ <= 0)
        return false;
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child runs; any other result reaps it, and a step
    // ended by a signal records 128.
    if (waitpid(stepPid_, &status, WNOHANG) == 0)
        return true;
    lastStepStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    stepPid_ = -1;
    return false;
}

long StackControl::rssKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // stol skips the spaces after the label and stops at the unit, so the value is in kB; the
    // result is 0 when the line is missing.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

std::vector<std::pair<std::string, long>> StackControl::memory() const
{
    std::vector<std::pair<std::string, long>> out;
    for (int k = 1; k <= nodes_; ++k) {
        // -1 marks a process that has no live pid of ours.
        const pid_t pid = nodePid(k);
        out.emplace_back("IM node " + std::to_string(k), pid > 0 ? rssKb(pid) : -1);
    }
    for (int k = 1; k <= instances_; ++k) {
        const pid_t pid = instancePid(k);
        out.emplace_back("platform service " + std::to_string(k), pid > 0 ? rssKb(pid) : -1);
    }
    const pid_t database = databasePid();
    long databaseKb = database > 0 ? rssKb(database) : -1;
    if (database > 0) {
        DIR* proc = opendir("/proc");
        // Entries that are not numbers parse as 0 and are skipped, and only direct children of the
        // database's pid are added.
        while (dirent* entry = proc ? readdir(proc) : nullptr) {
            const pid_t pid = pid_t(std::atol(entry->d_name));
            if (pid > 0 && parentOf(pid) == database)
                databaseKb += rssKb(pid);
        }
        if (proc)
            closedir(proc);
    }
    out.emplace_back("database (with its workers)", databaseKb);
    out.emplace_back("generator", rssKb(getpid()));
    return out;
}
