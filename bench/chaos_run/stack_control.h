#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// The clustered local stack this run started (devstack/stack with its own
// state folder), driven by the pids its start recorded there: a pid counts
// only while the process's command line names the state folder, so nothing
// else on the machine is ever signalled. Restarts run the chaos script's
// steps in the background (`STEP up`, `STEP restart-database`).
class StackControl {
public:
    StackControl(std::string stateDir, std::string stepCommand, std::string logFile, int nodes, int instances);

    int nodes() const { return nodes_; }
    int instances() const { return instances_; }
    pid_t nodePid(int node) const;
    pid_t instancePid(int instance) const;
    pid_t databasePid() const;
    uint16_t nodePort(int node) const;

    bool killNode(int node);
    bool stopNode(int node);
    bool continueNode(int node);
    bool stopInstance(int instance);

    // The number of the node that runs the group's room process (the step
    // `room-node GROUP`, which asks the nodes); 0 when none runs it or the
    // question failed. Waits for the answer (about a second).
    int roomNode(const std::string& group) const;

    // Starts a step; false when one is still running or it could not start.
    bool startStep(const std::string& action);
    // True while the step runs; its exit status is kept for lastStepOk().
    bool stepRunning();
    bool lastStepOk() const { return lastStepStatus_ == 0; }

    // Resident memory of each process of the stack (the database with its
    // workers), in KB, named.
    std::vector<std::pair<std::string, long>> memory() const;

private:
    pid_t ours(const std::string& pidFile) const;
    static long rssKb(pid_t pid);

    std::string state_, step_, log_;
    int nodes_, instances_;
    pid_t stepPid_ = -1;
    int lastStepStatus_ = 0;
};
