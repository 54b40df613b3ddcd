#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// The seeded order of the faults a chaos run injects: every kind in turn in a
// shuffled order (the database restart once), each with its target, length
// and the calm after its recovery. The same seed gives the same faults.
class FaultPlan {
public:
    enum class Kind { KillNode, StopNode, RestartInstance, CutSockets, RestartDatabase };

    struct Fault {
        Kind kind = Kind::CutSockets;
        int target = 1;            // node or instance
        double lengthSeconds = 0;  // down (kill) or stopped (stop) this long
        double share = 0;          // of the members whose sockets are cut
        double calmSeconds = 5;    // after recovery, before the next fault
    };

    // kinds: the kinds to draw from (all when empty).
    FaultPlan(uint64_t seed, int nodes, int instances, std::vector<Kind> kinds = {});
    // A kind by its short name (kill, stop, instance, cut, database); false when unknown.
    static bool kindNamed(const std::string& name, Kind* kind);

    Fault next();
    static std::string describe(const Fault& fault);

private:
    std::mt19937_64 random_;
    int nodes_, instances_;
    std::vector<Kind> kinds_, turn_;
    bool databaseDone_ = false;
};
