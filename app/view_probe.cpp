#include "view_probe.h"

#include <QAbstractItemModel>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Written by the signal handler, read by the notifier: the only safe way
// out of a handler is a write to a descriptor.
int signalPipe[2] = {-1, -1};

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

} // namespace

ViewProbe* ViewProbe::installFromEnvironment(QObject* parent)
{
    const QString path = qEnvironmentVariable("VELMO_VIEW_PROBE");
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
}

void ViewProbe::onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

void ViewProbe::onRequest()
{
    char byte = 0;
    [[maybe_unused]] const ssize_t got = ::read(signalPipe[1], &byte, 1);
    watchNewWindows();
    QSaveFile file(path_);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(report().toUtf8());
        file.commit();
    }
}

void ViewProbe::watchNewWindows()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (!quick || watched_.contains(quick))
            continue;
        watched_.insert(quick);
        // Emitted on the render thread when there is one.
        connect(quick, &QQuickWindow::frameSwapped, this, [this] { ++frames_; }, Qt::DirectConnection);
        connect(quick, &QObject::destroyed, this, [this, quick] { watched_.remove(quick); });
    }
}

QString ViewProbe::report() const
{
    QString out = QStringLiteral("frames=%1\n").arg(frames_.load());
    for (QQuickWindow* window : watched_) {
        auto* view = qvariant_cast<QObject*>(window->property("chatArea"));
        auto* list = view ? qvariant_cast<QQuickItem*>(view->property("listView")) : nullptr;
        auto* model = list ? qvariant_cast<QAbstractItemModel*>(list->property("model")) : nullptr;
        if (!model)
            continue;
        const int rows = model->rowCount();
        QQuickItem* last = nullptr;
        if (rows > 0)
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, last), Q_ARG(int, rows - 1));
        const qreal viewBottom = list->property("contentY").toReal() + list->height();
        const bool onScreen = last && last->isVisible() && last->y() < viewBottom
                           && last->y() + last->height() <= viewBottom + 1;
        const QString text = rows > 0 ? model->index(rows - 1, 0).data(roleNamed(*model, kRowTextRole)).toString()
                                      : QString();
        out += QStringLiteral("rows=%1\nlast_on_screen=%2\nlast_text=%3\nwindow_active=%4\n")
                   .arg(rows)
                   .arg(onScreen ? 1 : 0)
                   .arg(text.simplified())
                   .arg(window->isActive() ? 1 : 0);
        break;
    }
    return out;
}
