/*
 * Shared harness helpers: one Qt application made on first request, core or offscreen GUI, with
 * Qt's messages dropped. Whichever ensure function runs first fixes its kind. Also bytes
 * conversion, input splitting and event flushing.
 */
#include "fuzz_support.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace fuzz {

namespace {

int argc = 1;
char name[] = "velmo-fuzz";
char* argv[] = {name, nullptr};
// Never destroyed: libFuzzer leaves through exit(), after which Qt's own
// globals are gone.
QCoreApplication* app = nullptr;

void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

void ensureCoreApplication()
{
    if (app)
        return;
    qInstallMessageHandler(dropMessages);
    app = new QCoreApplication(argc, argv);
}

void ensureGuiApplication()
{
    if (app)
        return;
    qInstallMessageHandler(dropMessages);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QGuiApplication(argc, argv);
}

QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), int(size));
}

QList<QByteArray> parts(const uint8_t* data, size_t size, int count)
{
    const QByteArray all = bytes(data, size);
    QList<QByteArray> out;
    int from = 0;
    while (out.size() < count - 1) {
        // The separator is five bytes. With count 3, input a\n---\nb gives a, b and an empty part;
        // the last part keeps later separators.
        const int at = all.indexOf("\n---\n", from);
        if (at < 0)
            break;
        out.append(all.mid(from, at - from));
        from = at + 5;
    }
    out.append(all.mid(from));
    while (out.size() < count)
        out.append(QByteArray());
    return out;
}

void drainEvents()
{
    QCoreApplication::sendPostedEvents();
    // Events sent with type zero leave deferred deletions pending; this sends them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace fuzz
