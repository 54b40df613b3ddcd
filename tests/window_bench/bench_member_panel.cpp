// Figures, not a test: the member panel of a room with thousands of members.
// Opens the real window documents for a stand-in room whose member list is
// the real member model, read a page at a time as the room reads it (each
// page answered a set time after it is asked for), and prints the time from
// a click on the online number to the frame showing the first page, the
// frame times while the reader scrolls to the last member, and what merging
// pages costs the model.
//
//   xvfb-run -a ./bench_member_panel [members=5000] [page size=100] [ms per page=20] [px per frame=260]
//
// As the other window figures: pin it to one core (taskset -c 0) and run it
// once per scene-graph backend (QT_QUICK_BACKEND=software for the software
// renderer, unset for OpenGL).
#include "frame_clock.h"
#include "window_bench_support.h"
#include "models/member_model.h"
#include "models/message_model.h"
#include "models/window_kinds.h"
#include "stand_in_app.h"
#include "stand_in_room.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {

using namespace window_bench;

MemberItem memberNumber(int i)
{
    MemberItem m;
    m.uid = QStringLiteral("viewer%1").arg(i);
    m.nickName = QStringLiteral("观众%1").arg(i + 1, 5, 10, QLatin1Char('0'));
    m.adminIdentity = i == 0 ? 3 : i < 4 ? 2 : 1;
    return m;
}

} // namespace

// The room as the member panel sees it: its member list read a page at a
// time, the first page when the panel asks for members, each further one
// when the view asks the model, `pageMs` after the asking.
class PagedRoom : public StandInRoom {
    Q_OBJECT
    Q_PROPERTY(QObject* memberList READ members CONSTANT)
public:
    PagedRoom(int total, int pageSize, int pageMs, QObject* parent)
        : StandInRoom(parent)
        , members_(new MemberModel(this))
        , total_(total)
        , pageSize_(pageSize)
        , pageMs_(pageMs)
    {
        connect(members_, &MemberModel::morePagesWanted, this, &PagedRoom::askPage);
    }

    QObject* members() const { return members_; }
    MemberModel* model() const { return members_; }
    int pagesAsked() const { return pagesAsked_; }

    Q_INVOKABLE void requestMemberInfo()
    {
        members_->beginReload();
        next_ = 0;
        askPage();
    }

private:
    void askPage()
    {
        ++pagesAsked_;
        QTimer::singleShot(pageMs_, this, [this] {
            QList<MemberItem> page;
            for (; next_ < total_ && page.size() < pageSize_; ++next_)
                page << memberNumber(next_);
            members_->mergePage(page);
            members_->setMorePages(next_ < total_);
        });
    }

    MemberModel* members_;
    int total_;
    int pageSize_;
    int pageMs_;
    int next_ = 0;
    int pagesAsked_ = 0;
};

namespace {

struct Panel {
    QQuickWindow* window = nullptr;
    QObject* titleBar = nullptr;
    QQuickItem* list = nullptr;
    FrameClock* clock = nullptr;

    QQuickItem* findList()
    {
        if (!list)
            list = window->findChild<QQuickItem*>("memberListView");
        return list;
    }

    // Member `index` is drawn inside the list.
    bool shows(int index)
    {
        if (!findList() || !list->isVisible())
            return false;
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
        const double top = list->property("contentY").toReal();
        return row && row->y() + row->height() > top && row->y() < top + list->height();
    }

    int count() const { return list ? list->property("count").toInt() : 0; }
};

// Merging pages into the model alone, no view: microseconds a page.
void printModelCost(int members, int pageSize)
{
    MemberModel model;
    QElapsedTimer timer;
    timer.start();
    model.beginReload();
    int pages = 0;
    for (int first = 0; first < members; first += pageSize, ++pages) {
        QList<MemberItem> page;
        for (int i = first; i < std::min(members, first + pageSize); ++i)
            page << memberNumber(i);
        model.mergePage(page);
    }
    const double readUs = timer.nsecsElapsed() / 1e3 / pages;
    timer.restart();
    model.beginReload();
    for (int first = 0; first < members; first += pageSize) {
        QList<MemberItem> page;
        for (int i = first; i < std::min(members, first + pageSize); ++i)
            page << memberNumber(i);
        model.mergePage(page);
    }
    model.endOfList();
    const double reloadUs = timer.nsecsElapsed() / 1e3 / pages;
    std::printf("  model alone, %d members in pages of %d: read %.0f us a page, reload %.0f us a page\n", members,
                pageSize, readUs, reloadUs);
}

} // namespace

int main(int argc, char** argv)
{
    drawUnthrottled();

    QGuiApplication app(argc, argv);
    const int total = argc > 1 ? QByteArray(argv[1]).toInt() : 5000;
    const int pageSize = argc > 2 ? QByteArray(argv[2]).toInt() : 100;
    const int pageMs = argc > 3 ? QByteArray(argv[3]).toInt() : 20;
    const int pxPerFrame = argc > 4 ? QByteArray(argv[4]).toInt() : 260;

    StandInApp standInApp;
    registerWindowKindsForQml();
    MessageModel::registerForQml();
    QQmlApplicationEngine engine;
    if (!loadWindowDocuments(engine, &standInApp))
        return 1;
    const char* backend = qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") ? "OpenGL" : qgetenv("QT_QUICK_BACKEND").constData();
    std::printf("Member panel, %d members, pages of %d answered %d ms after asking, backend %s\n", total, pageSize,
                pageMs, backend);

    auto* room = new PagedRoom(total, pageSize, pageMs, &standInApp);
    const auto before = QGuiApplication::topLevelWindows();
    emit standInApp.chatRoomCreated(room);
    Panel p;
    for (QWindow* candidate : QGuiApplication::topLevelWindows())
        if (!before.contains(candidate) && qobject_cast<QQuickWindow*>(candidate))
            p.window = static_cast<QQuickWindow*>(candidate);
    if (!p.window) {
        std::fprintf(stderr, "no window opened\n");
        return 1;
    }
    p.titleBar = p.window->findChild<QObject*>("titleBar");
    if (!p.titleBar) {
        std::fprintf(stderr, "no title bar\n");
        return 1;
    }
    p.clock = new FrameClock(p.window, p.window);
    untilFrame(*p.clock, [] { return true; }, 5000);
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();
    const double rssBefore = rssMiB();

    // As a click on the online number: the room is asked for members and
    // the panel shows.
    for (const char* which : {"first opening", "opened again"}) {
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = cpuMs();
        QMetaObject::invokeMethod(p.titleBar, "membersClicked");
        p.window->update();
        const bool shown = untilFrame(*p.clock, [&] { return p.shows(0); }, 10000);
        std::printf("  %-14s click to the frame with the first page: %7.1f ms (CPU %6.1f ms)%s\n", which,
                    timer.nsecsElapsed() / 1e6, cpuMs() - cpuBefore, shown ? "" : " (NOT SHOWN)");
        if (std::strcmp(which, "first opening") == 0) {
            // Back to the chat; the panel keeps its rows.
            p.window->setProperty("panelType", 0);
            untilFrame(*p.clock, [] { return true; }, 5000);
        }
    }

    // The reader scrolls down `pxPerFrame` a frame until the last member is drawn.
    QQuickItem* list = p.findList();
    if (!list) {
        std::fprintf(stderr, "no member list\n");
        return 1;
    }
    QElapsedTimer scrolling;
    scrolling.start();
    const int asked = room->pagesAsked();
    const double cpuBefore = cpuMs();
    QMetaObject::Connection perFrame = QObject::connect(p.clock, &FrameClock::swapped, p.clock, [list, pxPerFrame] {
        const qreal end = list->property("originY").toReal() + list->property("contentHeight").toReal() - list->height();
        list->setProperty("contentY", std::min(end, list->property("contentY").toReal() + pxPerFrame));
    }, Qt::QueuedConnection);
    p.clock->start();
    const bool reached = untilFrame(*p.clock, [&] { return p.count() == total && p.shows(total - 1); }, 300000);
    p.clock->stop();
    QObject::disconnect(perFrame);
    std::printf("  scrolling %d px a frame to the last member: %s after %.1f s, %d pages asked on the way\n",
                pxPerFrame, reached ? "reached" : "NOT REACHED", scrolling.nsecsElapsed() / 1e9,
                room->pagesAsked() - asked);
    std::printf("  frames %5d  median %6.2f ms  p99 %6.2f ms  max %6.2f ms  (CPU %.2f ms a frame)\n",
                p.clock->frames(), p.clock->percentile(50), p.clock->percentile(99), p.clock->maxMs(),
                (cpuMs() - cpuBefore) / std::max(1, p.clock->frames()));
    std::printf("  RSS with %d members read and the panel open: %+.1f MiB\n", p.count(), rssMiB() - rssBefore);
    printModelCost(total, pageSize);
    printModelCost(10000, pageSize);
    std::fflush(stdout);
    return 0;
}

#include "bench_member_panel.moc"
