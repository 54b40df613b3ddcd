// Figures, not a test: N real members in one group of the local stack.
//
//   bench_room_load --port P [--port P2 ...] --ca CA --api-port PORT --password-file FILE
//                   --signatures FILE [--members N] [--join-rate PER_SECOND] [--talkers K]
//                   [--rates R1,R2,...] [--talk-seconds S] [--observers O] [--server-pid PID ...]
//                   [--bound SECONDS] [--group ID] [--tls-read-ahead 0|1]
//
// bench/room starts the stack, seeds the crowd and runs this; see there.
#include "crowd_signatures.h"
#include "generator_process.h"
#include "room_load.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

using generator_process::firstLine;

void usage()
{
    std::fprintf(stderr,
                 "usage: bench_room_load --port P [--port P ...] --ca CA --api-port PORT --password-file FILE\n"
                 "       --signatures FILE [--members N] [--join-rate R] [--talkers K] [--rates R1,R2,...]\n"
                 "       [--talk-seconds S] [--drain-seconds S] [--observers O] [--page-size N]\n"
                 "       [--server-pid PID ...] [--bound S] [--join-timeout S] [--group ID] [--tls-read-ahead 0|1]\n");
}

// "10,50.5" gives {10, 50.5}; atof turns a non-numeric item into 0.
std::vector<double> numbers(const std::string& list)
{
    std::vector<double> out;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ','))
        out.push_back(std::atof(item.c_str()));
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    RoomLoad::Options options;
    CrowdSignatures::Service service;
    std::string signatures, group = "10001", mucService = "groups.velmo.localhost";
    // Used when --members is not given.
    int members = 200;
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        // Every option takes a value, so a key left last on its own is a usage error with exit
        // status 2.
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        // Consumes the value, so the loop's ++i moves on to the next key.
        const std::string value = argv[++i];
        // --port may repeat, and each one adds a port. --ca sets the same file for the sessions
        // and the service client.
        if (key == "--port") options.ports.push_back(uint16_t(std::atoi(value.c_str())));
        else if (key == "--ca") options.caFile = service.caFile = value;
        else if (key == "--api-port") service.port = std::atoi(value.c_str());
        else if (key == "--password-file") service.password = firstLine(value);
        else if (key == "--signatures") signatures = value;
        else if (key == "--members") members = std::atoi(value.c_str());
        else if (key == "--join-rate") options.joinRate = std::atof(value.c_str());
        else if (key == "--talkers") options.talkers = std::atoi(value.c_str());
        else if (key == "--rates") options.rates = numbers(value);
        else if (key == "--talk-seconds") options.talkSeconds = std::atof(value.c_str());
        else if (key == "--drain-seconds") options.drainSeconds = std::atof(value.c_str());
        else if (key == "--observers") options.observers = std::atoi(value.c_str());
        else if (key == "--page-size") options.pageSize = std::atoi(value.c_str());
        else if (key == "--server-pid") options.serverPids.push_back(pid_t(std::atoi(value.c_str())));
        else if (key == "--bound") options.boundSeconds = std::atof(value.c_str());
        else if (key == "--join-timeout") options.joinTimeoutSeconds = std::atof(value.c_str());
        else if (key == "--group") group = value;
        else if (key == "--tls-read-ahead") options.tlsReadAhead = value != "0";
        else {
            usage();
            return 2;
        }
    }
    // Only ports, CA, the signature file and a member count of at least 1 are checked here. A
    // missing --api-port or password shows up later as a refused fetch.
    if (options.ports.empty() || options.caFile.empty() || signatures.empty() || members < 1) {
        usage();
        return 2;
    }
    options.roomJid = group + "@" + mucService;
    // SIGPIPE is ignored before any connection is opened.
    generator_process::ignoreBrokenPipes();
    // Needs one descriptor per member connection.
    generator_process::raiseFileLimit(members, "bench_room_load");
    std::string error;
    // Failure here leaves the reason in error and exits with status 1 before any member connects.
    const std::vector<CrowdSignatures::Member> crowd = CrowdSignatures::obtain(signatures, members, service, &error);
    if (crowd.empty()) {
        std::fprintf(stderr, "bench_room_load: %s\n", error.c_str());
        return 1;
    }
    // Each crowd member becomes an account in the options' domain, joining the room built from the
    // group.
    std::vector<MemberSession::Account> accounts;
    for (const CrowdSignatures::Member& m : crowd)
        accounts.push_back({m.uid, m.signature, options.domain, options.roomJid});
    // Line-buffered so each result line shows up at once even when stdout is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return RoomLoad(options, accounts).run();
}
