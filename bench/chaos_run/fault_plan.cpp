/*
 * Draws a reproducible sequence of faults from one 64-bit Mersenne Twister, seeded once. next()
 * deals the chosen kinds out in shuffled turns, then draws each fault's target, length, share and
 * calm from the same generator. Every draw comes from random_ in a fixed order, so the same seed,
 * counts and kinds give the same sequence. kindNamed maps command-line names to kinds, and
 * describe turns a fault into a log line.
 */
#include "fault_plan.h"

#include <algorithm>
#include <cstdio>

namespace {

// A stopped node stays frozen this long, while a killed node's downtime is drawn.
constexpr double kStopSeconds = 20;

} // namespace

FaultPlan::FaultPlan(uint64_t seed, int nodes, int instances, std::vector<Kind> kinds)
    : random_(seed)
    , nodes_(nodes)
    , instances_(instances)
    , kinds_(std::move(kinds))
{
    // An empty list means every kind, so a plan always has something to deal.
    if (kinds_.empty())
        kinds_ = {Kind::KillNode, Kind::StopNode, Kind::RestartInstance, Kind::CutSockets, Kind::RestartDatabase};
}

bool FaultPlan::kindNamed(const std::string& name, Kind* kind)
{
    static const std::pair<const char*, Kind> kNames[] = {{"kill", Kind::KillNode}, {"stop", Kind::StopNode},
                                                          {"instance", Kind::RestartInstance}, {"cut", Kind::CutSockets},
                                                          {"database", Kind::RestartDatabase}};
    for (const auto& [known, k] : kNames) {
        if (name == known) {
            *kind = k;
            return true;
        }
    }
    return false;
}

FaultPlan::Fault FaultPlan::next()
{
    // A turn holds each chosen kind once per listing, and repeats in kinds stay repeated. Turns
    // filled after the database restart has been drawn leave it out. If nothing is left, as with
    // kinds {RestartDatabase} after its one draw, socket cuts fill the turn.
    if (turn_.empty()) {
        for (const Kind kind : kinds_)
            if (kind != Kind::RestartDatabase || !databaseDone_) turn_.push_back(kind);
        if (turn_.empty())
            turn_.push_back(Kind::CutSockets);
        std::shuffle(turn_.begin(), turn_.end(), random_);
    }
    Fault fault;
    fault.kind = turn_.back();
    turn_.pop_back();
    databaseDone_ |= fault.kind == Kind::RestartDatabase;
    const auto between = [this](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); };
    switch (fault.kind) {
    case Kind::KillNode:
        // Targets are 1-based: with nodes_ = 2, a draw of 7 gives 7 % 2 + 1 = 2.
        fault.target = 1 + int(random_() % uint64_t(nodes_));
        fault.lengthSeconds = between(5, 15);
        break;
    case Kind::StopNode:
        fault.target = 1 + int(random_() % uint64_t(nodes_));
        fault.lengthSeconds = kStopSeconds;
        break;
    case Kind::RestartInstance:
        fault.target = 1 + int(random_() % uint64_t(instances_));
        break;
    case Kind::CutSockets:
        fault.share = between(0.1, 0.5);
        break;
    case Kind::RestartDatabase:
        break;
    }
    // Every kind gets a calm of 3 to 10 s, drawn last.
    fault.calmSeconds = between(3, 10);
    return fault;
}

std::string FaultPlan::describe(const Fault& fault)
{
    char text[128];
    switch (fault.kind) {
    case Kind::KillNode:
        std::snprintf(text, sizeof text, "kill -9 IM node %d, restarted after %.0f s", fault.target, fault.lengthSeconds);
        break;
    case Kind::StopNode:
        std::snprintf(text, sizeof text, "SIGSTOP IM node %d for %.0f s", fault.target, fault.lengthSeconds);
        break;
    case Kind::RestartInstance:
        std::snprintf(text, sizeof text, "restart platform service %d", fault.target);
        break;
    case Kind::CutSockets:
        std::snprintf(text, sizeof text, "cut %.0f %% of the members' sockets", fault.share * 100);
        break;
    case Kind::RestartDatabase:
        std::snprintf(text, sizeof text, "restart PostgreSQL");
        break;
    }
    return text;
}
