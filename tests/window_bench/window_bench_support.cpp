#include "window_bench_support.h"

#include "frame_clock.h"

#include <QEventLoop>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSurfaceFormat>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <malloc.h>
#include <unistd.h>

namespace window_bench {

void drawUnthrottled()
{
    // A render loop already chosen in the environment is kept.
    if (!qEnvironmentVariableIsSet("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    // Swap interval 0, so frames are not held to the display refresh.
    format.setSwapInterval(0);
    QSurfaceFormat::setDefaultFormat(format);
}

bool loadWindowDocuments(QQmlApplicationEngine& engine, QObject* app)
{
    engine.rootContext()->setContextProperty("_app", app);
    engine.load(QUrl("qrc:/window/main.qml"));
    if (engine.rootObjects().isEmpty()) {
        std::fprintf(stderr, "main.qml did not load\n");
        return false;
    }
    return true;
}

// `done` is checked only when a frame swaps, so the caller must cause frames to come. Returns
// false when the timeout fires first.
bool untilFrame(FrameClock& clock, const std::function<bool()>& done, int timeoutMs)
{
    QEventLoop loop;
    QObject::connect(&clock, &FrameClock::swapped, &loop, [&] {
        if (done())
            loop.quit();
    });
    bool timedOut = false;
    QTimer::singleShot(timeoutMs, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    loop.exec();
    return !timedOut;
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double rssMiB()
{
    // Freed heap is handed back to the system first, so the resident figure counts live memory.
    malloc_trim(0);
    long pages = 0, resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    // The second field of statm is resident pages; multiplying by the page size gives bytes.
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

} // namespace window_bench
