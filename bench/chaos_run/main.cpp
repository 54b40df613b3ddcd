// A chaos run on the clustered local stack; bench/chaos starts the stack,
// seeds the crowd and runs this (see there).
//
//   bench_chaos --state DIR --step COMMAND --step-log FILE --ca CA --api-port PORT --password-file FILE
//               --signatures FILE [--members N] [--seed S] [--seconds S] [--rate R] [--join-rate R]
//               [--take-backs SHARE] [--bound S] [--nodes N] [--instances M]
//               [--storm [--storm-down S] [--new-logins K] [--storm-room survives|dies]] [--group ID]
//               [--faults KINDS]
#include "chaos_run.h"
#include "crowd_signatures.h"
#include "generator_process.h"
#include "stack_control.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

using generator_process::firstLine;

// Printed for every malformed command line, after which main exits with status 2.
void usage()
{
    std::fprintf(stderr,
                 "usage: bench_chaos --state DIR --step COMMAND --step-log FILE --ca CA --api-port PORT\n"
                 "       --password-file FILE --signatures FILE [--members N] [--seed S] [--seconds S] [--rate R]\n"
                 "       [--join-rate R] [--take-backs SHARE] [--bound S] [--nodes N] [--instances M]\n"
                 "       [--storm [--storm-down S] [--new-logins K] [--storm-room survives|dies]] [--group ID]\n"
                 "       [--faults kill,stop,instance,cut,database]\n");
}

} // namespace

// Parses the flags into the run's options, the signature service and the stack's shape. It obtains
// one signed account per member, per new login and for the archive reader, and hands them with a
// StackControl to ChaosRun, whose result becomes the exit status.
int main(int argc, char** argv)
{
    generator_process::ignoreBrokenPipes();
    ChaosRun::Options options;
    CrowdSignatures::Service service;
    std::string state, step, stepLog, signatures, group = "10001";
    int members = 200, nodes = 2, instances = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        // --storm is the only flag without a value, and every other flag consumes the next
        // argument.
        if (key == "--storm") {
            options.storm = true;
            continue;
        }
        // A flag at the end with no value left after it is a usage error.
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        const std::string value = argv[++i];
        // Numbers go through atoi, atof and strtoull, so a malformed one reads as 0 rather than
        // failing; a zero rate is then caught by the check below.
        if (key == "--state") state = value;
        else if (key == "--step") step = value;
        else if (key == "--step-log") stepLog = value;
        else if (key == "--ca") options.caFile = service.caFile = value;
        else if (key == "--api-port") service.port = std::atoi(value.c_str());
        else if (key == "--password-file") service.password = firstLine(value);
        else if (key == "--signatures") signatures = value;
        else if (key == "--members") members = std::atoi(value.c_str());
        else if (key == "--seed") options.seed = std::strtoull(value.c_str(), nullptr, 10);
        else if (key == "--seconds") options.seconds = std::atof(value.c_str());
        else if (key == "--rate") options.rate = std::atof(value.c_str());
        else if (key == "--join-rate") options.joinRate = std::atof(value.c_str());
        else if (key == "--take-backs") options.takeBackShare = std::atof(value.c_str());
        else if (key == "--bound") options.boundSeconds = std::atof(value.c_str());
        else if (key == "--nodes") nodes = std::atoi(value.c_str());
        else if (key == "--instances") instances = std::atoi(value.c_str());
        else if (key == "--storm-down") options.stormDownSeconds = std::atof(value.c_str());
        else if (key == "--new-logins") options.newLogins = std::atoi(value.c_str());
        else if (key == "--group") group = value;
        else if (key == "--storm-room" && (value == "survives" || value == "dies")) options.stormRoom = value;
        else if (key == "--faults") {
            // The kinds come comma-separated. Any unknown name, including the empty one from a
            // doubled comma, ends the run with status 2, and repeated names are kept as repeats.
            std::stringstream names(value);
            std::string name;
            FaultPlan::Kind kind;
            while (std::getline(names, name, ','))
                if (FaultPlan::kindNamed(name, &kind)) options.faults.push_back(kind);
                else return usage(), 2;
        }
        else {
            usage();
            return 2;
        }
    }
    // Required are the state folder, step command, CA file and signatures, at least two members,
    // and positive send and join rates; the API port and password are not checked here.
    if (state.empty() || step.empty() || options.caFile.empty() || signatures.empty() || members < 2
        || options.rate <= 0 || options.joinRate <= 0) {
        usage();
        return 2;
    }
    options.group = group;
    options.roomJid = group + "@groups.velmo.localhost";
    // For example, 200 members and 10 new logins need 211 accounts, so the file limit below is
    // raised to 422.
    const int accounts = members + options.newLogins + 1; // and the archive reader
    // A member may hold its old socket while its next one opens.
    generator_process::raiseFileLimit(2L * accounts, "bench_chaos");
    // Line buffering makes each printed line reach a pipe as soon as it is written.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string error;
    const std::vector<CrowdSignatures::Member> crowd = CrowdSignatures::obtain(signatures, accounts, service, &error);
    // An empty crowd is taken as failure, with the reason left in error.
    if (crowd.empty()) {
        std::fprintf(stderr, "bench_chaos: %s\n", error.c_str());
        return 1;
    }
    std::vector<MemberSession::Account> list;
    for (const CrowdSignatures::Member& m : crowd)
        list.push_back({m.uid, m.signature, options.domain, options.roomJid});
    // Without --step-log, steps log to chaos-steps.log inside the state folder.
    StackControl stack(state, step, stepLog.empty() ? state + "/chaos-steps.log" : stepLog, nodes, instances);
    return ChaosRun(options, list, stack).run();
}
