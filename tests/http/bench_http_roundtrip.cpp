// Figures, not a test: client-side cost of one signed request round trip on
// loopback (build, sign, send, receive, envelope check), median and p99.
#include "fake_http_server.h"
#include "http/set_black_request.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>

// Times rounds of one signed SetBlackRequest against a FakeHttpServer on loopback and prints the
// sorted median and p99 in microseconds. Each round starts the request, arms a single-shot 5 s
// guard and runs the event loop until the request's finished signal quits it with 0, or the guard
// exits it with 1, which ends the program with status 1. The same request object, loop and guard
// are reused for every round.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The first argument sets the number of rounds, raised to at least 10; without it there are
    // 1000.
    const int rounds = argc > 1 ? std::max(10, atoi(argv[1])) : 1000;
    FakeHttpServer server;
    QTemporaryDir dir;
    server.installEnvironment(dir);
    server.reply(R"({"error":0,"msg":"","data":{}})");
    SetBlackRequest request;
    QEventLoop loop;
    QObject::connect(&request, &HttpRequest::finished, &loop, &QEventLoop::quit);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&loop]() { loop.exit(1); });
    std::vector<double> micros;
    micros.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        // The round number is passed as a varying argument, so each round sends different content.
        request.request(QStringLiteral("MTAwMDAzLjE5MjQ5OTIwMDAuZXhhbXBsZQ"), "10001", QString::number(i), "600", 0);
        guard.start(5000);
        if (loop.exec() != 0) {
            std::fprintf(stderr, "request %d got no answer\n", i);
            return 1;
        }
        micros.push_back(timer.nsecsElapsed() / 1000.0);
    }
    std::sort(micros.begin(), micros.end());
    // With 1000 rounds the median is element 500 and the p99 element 990 of the sorted timings.
    std::printf("requests: %d\nmedian: %.0f us\np99: %.0f us\n", rounds, micros[micros.size() / 2],
                micros[std::min(micros.size() - 1, micros.size() * 99 / 100)]);
    return 0;
}
