// Figures, not a test: the chat window with a busy room. Opens the real
// window documents for a stand-in room holding the real message model and
// prints frame times, whether the view keeps up with a flood, the time to
// open a window and the memory a long conversation takes.
//
//   xvfb-run -a ./bench_window [rows=5000] [flood seconds=10] [messages per second=200]
#include "frame_clock.h"
#include "window_bench_support.h"
#include "models/message_model.h"
#include "models/window_kinds.h"
#include "row_factory.h"
#include "stand_in_app.h"
#include "stand_in_room.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

using namespace window_bench;

// The message view's scroll state (locked, tip shown, ...).
QObject* scrollState(QObject* view)
{
    return view->property("scroll").value<QObject*>();
}

struct OpenWindow {
    QQuickWindow* window = nullptr;
    QObject* view = nullptr;      // the message view (chatArea)
    QQuickItem* list = nullptr;   // its ListView
    FrameClock* clock = nullptr;

    int count() const { return list->property("count").toInt(); }

    // Delegates alive in the list: what the window pays for in memory.
    int delegates() const
    {
        auto* content = qvariant_cast<QQuickItem*>(list->property("contentItem"));
        return content ? content->childItems().size() : 0;
    }

    QVariant call(const char* function) const
    {
        QVariant result;
        QMetaObject::invokeMethod(view, function, Q_RETURN_ARG(QVariant, result));
        return result;
    }

    // Pixels of the last row below the view's lower edge; -1 when that row
    // is not drawn at all.
    double lastRowHidden() const
    {
        QQuickItem* last = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, last), Q_ARG(int, count() - 1));
        if (!last)
            return -1;
        const double viewBottom = list->property("contentY").toReal() + list->height();
        return std::max(0.0, last->y() + last->height() - viewBottom);
    }

    // The last row is drawn and the view ends at it.
    bool bottomVisible() const
    {
        return count() > 0 && lastRowHidden() == 0.0;
    }
};

class Bench {
public:
    Bench(StandInApp& app, const RowFactory& rows) : app_(app), rows_(rows) {}

    StandInRoom* roomWith(int count, int firstRow = 0)
    {
        auto* room = new StandInRoom(&app_);
        for (int i = 0; i < count; ++i)
            room->addMessage(rows_.row(firstRow + i));
        return room;
    }

    // Announces the room as the application does; returns the window and
    // the milliseconds to its first frame showing rows.
    OpenWindow open(StandInRoom* room, double* msToRows)
    {
        const auto before = QGuiApplication::topLevelWindows();
        QElapsedTimer timer;
        timer.start();
        emit app_.chatRoomCreated(room);
        OpenWindow w;
        for (QWindow* candidate : QGuiApplication::topLevelWindows())
            if (!before.contains(candidate) && qobject_cast<QQuickWindow*>(candidate))
                w.window = static_cast<QQuickWindow*>(candidate);
        if (!w.window)
            return w;
        w.view = qvariant_cast<QObject*>(w.window->property("chatArea"));
        w.list = qvariant_cast<QQuickItem*>(w.view->property("listView"));
        w.clock = new FrameClock(w.window, w.window);
        const bool shown = untilFrame(*w.clock, [&] { return w.count() > 0; }, 20000);
        *msToRows = shown ? timer.nsecsElapsed() / 1e6 : -1;
        return w;
    }

    // Draws frame after frame for `ms`, each frame preceded by `step`.
    template <typename Step>
    void drawFor(OpenWindow& w, int ms, Step step)
    {
        QMetaObject::Connection perFrame = QObject::connect(w.clock, &FrameClock::swapped, w.clock, step,
                                                            Qt::QueuedConnection);
        w.clock->start();
        spin(ms);
        w.clock->stop();
        QObject::disconnect(perFrame);
    }

    static void printFrames(const char* what, const OpenWindow& w)
    {
        std::printf("  %-46s frames %5d  median %6.2f ms  p99 %6.2f ms  max %6.2f ms\n", what, w.clock->frames(),
                    w.clock->percentile(50), w.clock->percentile(99), w.clock->maxMs());
    }

    // Messages arrive at `perSecond` for `seconds` while frames are drawn;
    // returns how many arrived.
    int flood(OpenWindow& w, StandInRoom* room, int firstRow, int perSecond, int seconds)
    {
        int sent = 0;
        QElapsedTimer since;
        QTimer feeder;
        feeder.setTimerType(Qt::PreciseTimer);
        feeder.setInterval(1);
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            const int due = static_cast<int>(since.elapsed() * perSecond / 1000);
            for (; sent < due; ++sent) {
                room->addMessage(rows_.row(firstRow + sent));
                emit room->newMessageReceived(-1, QString());
            }
        });
        since.start();
        feeder.start();
        drawFor(w, seconds * 1000, [] {});
        feeder.stop();
        return sent;
    }

private:
    StandInApp& app_;
    const RowFactory& rows_;
};

} // namespace

int main(int argc, char** argv)
{
    drawUnthrottled();

    QGuiApplication app(argc, argv);
    const int rowCount = argc > 1 ? QByteArray(argv[1]).toInt() : 5000;
    const int floodSeconds = argc > 2 ? QByteArray(argv[2]).toInt() : 10;
    const int perSecond = argc > 3 ? QByteArray(argv[3]).toInt() : 200;

    QTemporaryDir pictures;
    RowFactory rows(pictures.path());
    StandInApp standInApp;
    registerWindowKindsForQml();
    MessageModel::registerForQml();
    QQmlApplicationEngine engine;
    if (!loadWindowDocuments(engine, &standInApp))
        return 1;
    Bench bench(standInApp, rows);

    std::printf("Opening a window with 30 history rows (chatRoomCreated to first frame with rows)\n");
    for (const char* which : {"first window", "second window", "third window"}) {
        double ms = 0;
        OpenWindow w = bench.open(bench.roomWith(30), &ms);
        if (!w.window) {
            std::fprintf(stderr, "no window opened\n");
            return 1;
        }
        std::printf("  %-14s %7.1f ms\n", which, ms);
        w.window->hide();
    }

    std::printf("A window with %d rows\n", rowCount);
    const double rssStart = rssMiB();
    StandInRoom* room = bench.roomWith(rowCount);
    const double rssModel = rssMiB();
    double openMs = 0;
    OpenWindow w = bench.open(room, &openMs);
    spin(500);
    const double rssWindow = rssMiB();
    std::printf("  open to first frame with rows %7.1f ms\n", openMs);
    std::printf("  RSS: model %+.1f MiB, window %+.1f MiB (%.1f MiB in all)\n", rssModel - rssStart,
                rssWindow - rssModel, rssWindow);
    std::printf("  view count %d of %d, bottom row visible: %s, delegates alive %d\n", w.count(), rowCount,
                w.bottomVisible() ? "yes" : "NO", w.delegates());

    std::printf("Frame times\n");
    bench.drawFor(w, 3000, [] {});
    Bench::printFrames("idle at the bottom, redrawn each frame", w);

    // The reader scrolls up through the conversation, 40 px a frame.
    QQuickItem* list = w.list;
    bench.drawFor(w, 3000, [list] {
        const qreal top = list->property("originY").toReal();
        list->setProperty("contentY", std::max(top, list->property("contentY").toReal() - 40));
    });
    Bench::printFrames("reader scrolling up 40 px a frame", w);
    const double rssScrolled = rssMiB();
    QMetaObject::invokeMethod(w.view, "setBottom");
    spin(200);

    const int sent = bench.flood(w, room, rowCount, perSecond, floodSeconds);
    Bench::printFrames(qPrintable(QString("flood of %1 messages/s for %2 s").arg(perSecond).arg(floodSeconds)), w);
    const int expected = rowCount + sent;
    w.window->update();
    untilFrame(*w.clock, [] { return true; }, 1000);
    const int countAtEnd = w.count();
    const bool bottomAtEnd = w.bottomVisible();
    std::printf("Keeping up with the flood (%d messages arrived)\n", sent);
    std::printf("  next frame:          view count %d of %d, bottom row visible: %s\n", countAtEnd, expected,
                bottomAtEnd ? "yes" : "NO");
    spin(300);
    std::printf("  300 ms later:        view count %d of %d, bottom row visible: %s, locked: %s, tip: %s\n",
                w.count(), expected, w.bottomVisible() ? "yes" : "NO",
                scrollState(w.view)->property("isLocked").toBool() ? "yes" : "no",
                scrollState(w.view)->property("tipShown").toBool() ? "shown" : "hidden");
    std::printf("Memory\n  RSS after scrolling through the rows %+.1f MiB over the open window, after the flood %+.1f MiB\n",
                rssScrolled - rssWindow, rssMiB() - rssWindow);
    std::fflush(stdout);
    return 0;
}
