/*
 * Answers benchmark signals without work in the handler: SIGUSR1 and SIGUSR2 write their number
 * into a socket pair, and a notifier on the other end runs onRequest in the event loop. An
 * application-wide event filter looks for the chat window until its list is found, then
 * FrameFigures counts frames. SIGUSR2 toggles interval recording; any other byte writes a report
 * to the probe file.
 */
#include "app/view_probe.h"

#include "app/frame_figures.h"

#include <QAbstractItemModel>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>
#include <QSocketNotifier>

#include <algorithm>
#include <csignal>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Written by the signal handler, read by the notifier: the only safe way
// out of a handler is a write to a descriptor. The byte names the signal.
int signalPipe[2] = {-1, -1};

// Names the role whose data is reported as last_text; its number is looked up in the model's role
// names on each report.
const char kRowTextRole[] = "_Role_FirstLineMsg";

int roleNamed(const QAbstractItemModel& model, const QByteArray& name)
{
    const QHash<int, QByteArray> roles = model.roleNames();
    for (auto it = roles.cbegin(); it != roles.cend(); ++it) {
        if (it.value() == name)
            return it.key();
    }
    return -1;
}

// The value below which `share` of the figures lie (nearest rank).
double percentile(QVector<double> values, double share)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank: with 10 values, share 0.99 gives int(9.9 + 0.5) - 1 = 9, the largest, and 0.5
    // gives int(5.5) - 1 = 4, the fifth smallest; the clamp keeps tiny shares from reaching -1.
    const int rank = std::clamp(int(share * values.size() + 0.5) - 1, 0, int(values.size()) - 1);
    return values.at(rank);
}

QString figureLines(const QString& name, const QVector<double>& values)
{
    const double max = values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
    return QStringLiteral("%1_p50_ms=%2\n%1_p99_ms=%3\n%1_max_ms=%4\n")
        .arg(name)
        .arg(percentile(values, 0.5), 0, 'f', 1)
        .arg(percentile(values, 0.99), 0, 'f', 1)
        .arg(max, 0, 'f', 1);
}

} // namespace

ViewProbe* ViewProbe::installFromEnvironment(QObject* parent)
{
    const QString path = qEnvironmentVariable("VELMO_VIEW_PROBE");
    // No probe is made when the socket pair fails, so no handler is installed either.
    if (path.isEmpty() || ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return nullptr;
    return new ViewProbe(path, parent);
}

ViewProbe::ViewProbe(const QString& path, QObject* parent)
    : QObject(parent)
    , path_(path)
    , notifier_(new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this))
{
    connect(notifier_, &QSocketNotifier::activated, this, &ViewProbe::onRequest);
    struct sigaction action = {};
    action.sa_handler = &ViewProbe::onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
    sigaction(SIGUSR2, &action, nullptr);
    // The window's first frame counts for the open time: it is watched from
    // its first event on, and the filter goes once it is found.
    qApp->installEventFilter(this);
}

bool ViewProbe::eventFilter(QObject* watched, QEvent* event)
{
    if (!figures_ && watched->isWindowType()) {
        // The filter stays while windows lack the chatArea list, so a list created later is picked
        // up on a later event.
        if (auto* quick = qobject_cast<QQuickWindow*>(watched); quick && watchChatWindow(quick))
            qApp->removeEventFilter(this);
    }
    return QObject::eventFilter(watched, event);
}

bool ViewProbe::watchChatWindow(QQuickWindow* window)
{
    auto* view = qvariant_cast<QObject*>(window->property("chatArea"));
    auto* list = view ? qvariant_cast<QQuickItem*>(view->property("listView")) : nullptr;
    if (!list)
        return false;
    window_ = window;
    figures_ = new FrameFigures(window, list, this);
    // After the window goes, report writes frames=0 and open_ms=-1 and recording toggles reach no
    // figures.
    connect(window, &QObject::destroyed, this, [this] { figures_ = nullptr; });
    return true;
}

void ViewProbe::onSignal(int signal)
{
    const char byte = char(signal);
    // Only write is called, as it is async-signal-safe; its result is ignored because a handler
    // can do nothing about it.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

void ViewProbe::onRequest()
{
    char byte = 0;
    [[maybe_unused]] const ssize_t got = ::read(signalPipe[1], &byte, 1);
    if (byte == SIGUSR2) {
        recording_ = !recording_;
        if (figures_)
            figures_->setRecordingIntervals(recording_);
        return;
    }
    // QSaveFile replaces the target only on commit, so a reader never sees a half-written report.
    QSaveFile file(path_);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(report().toUtf8());
        file.commit();
    }
}

QQuickItem* ViewProbe::messageList() const
{
    auto* view = window_ ? qvariant_cast<QObject*>(window_->property("chatArea")) : nullptr;
    return view ? qvariant_cast<QQuickItem*>(view->property("listView")) : nullptr;
}

QString ViewProbe::report() const
{
    if (!figures_)
        return QStringLiteral("frames=0\nopen_ms=-1\n");
    QString out = QStringLiteral("frames=%1\nopen_ms=%2\n").arg(figures_->frames()).arg(figures_->openMs());
    const struct mallinfo2 heap = mallinfo2();
    out += QStringLiteral("heap_used_kb=%1\nheap_free_kb=%2\n")
               .arg((heap.uordblks + heap.hblkhd) / 1024)
               .arg(heap.fordblks / 1024);
    const QVector<double> keys = figures_->keyLatenciesMs();
    out += QStringLiteral("keys=%1\n").arg(keys.size()) + figureLines(QStringLiteral("key"), keys);
    const QVector<double> intervals = figures_->frameIntervalsMs();
    out += QStringLiteral("scroll_frames=%1\n").arg(intervals.size())
         + figureLines(QStringLiteral("scroll"), intervals);
    QQuickItem* list = messageList();
    auto* model = list ? qvariant_cast<QAbstractItemModel*>(list->property("model")) : nullptr;
    if (!model)
        return out;
    const int rows = model->rowCount();
    QQuickItem* last = nullptr;
    if (rows > 0)
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, last), Q_ARG(int, rows - 1));
    const qreal viewBottom = list->property("contentY").toReal() + list->height();
    // On screen means the last row's delegate exists and is visible, its top lies above the view's
    // bottom and its bottom within one pixel of it; without a delegate for that row this is 0.
    const bool onScreen = last && last->isVisible() && last->y() < viewBottom
                       && last->y() + last->height() <= viewBottom + 1;
    const QString text = rows > 0 ? model->index(rows - 1, 0).data(roleNamed(*model, kRowTextRole)).toString()
                                  : QString();
    out += QStringLiteral("rows=%1\nlast_on_screen=%2\nlast_text=%3\nwindow_active=%4\n")
               .arg(rows)
               .arg(onScreen ? 1 : 0)
               .arg(text.simplified())
               .arg(window_->isActive() ? 1 : 0);
    return out;
}
