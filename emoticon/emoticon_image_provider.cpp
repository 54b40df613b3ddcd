#include "emoticon/emoticon_image_provider.h"

#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlEngine>
#include <QScreen>
#include <QtMath>
#include <QUrl>
#include <QVector>

#include <algorithm>

namespace {

// Sources are handed out on the GUI thread and read on the engine's picture
// loading thread.
struct PictureTable {
    QMutex mutex;
    QHash<QString, int> idOfFile;
    QVector<QString> files;
};

PictureTable& table()
{
    // Function-local static: built once on first use, shared by all threads.
    static PictureTable t;
    return t;
}

QString filePathOf(const QString& id)
{
    bool ok = false;
    // An id that is no number or lies outside the table gives an empty path, which every caller
    // treats as unknown.
    const int index = id.toInt(&ok);
    PictureTable& t = table();
    QMutexLocker lock(&t.mutex);
    if (!ok || index < 0 || index >= t.files.size())
        return QString();
    return t.files.at(index);
}

QString sourcePrefix()
{
    return QStringLiteral("image://") + EmoticonImageProvider::kName + QLatin1Char('/');
}

} // namespace

const QString EmoticonImageProvider::kName = QStringLiteral("emoticon");

EmoticonImageProvider::EmoticonImageProvider(int largestSide)
    : QQuickImageProvider(QQuickImageProvider::Image)
    , largestSide_(largestSide)
{
}

QString EmoticonImageProvider::sourceFor(const QString& fileUrl)
{
    const QUrl url(fileUrl);
    if (!url.isLocalFile())
        return fileUrl;
    const QString path = url.toLocalFile();
    PictureTable& t = table();
    QMutexLocker lock(&t.mutex);
    // A path seen before gets its old id back, so the same file always yields the same source.
    auto it = t.idOfFile.constFind(path);
    if (it == t.idOfFile.constEnd()) {
        if (t.files.size() >= kMaxPictures)
            return fileUrl;
        it = t.idOfFile.insert(path, t.files.size());
        t.files.append(path);
    }
    return sourcePrefix() + QString::number(it.value());
}

bool EmoticonImageProvider::isSource(const QString& source)
{
    const QString prefix = sourcePrefix();
    return source.startsWith(prefix) && !filePathOf(source.mid(prefix.size())).isEmpty();
}

QImage EmoticonImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const QString path = filePathOf(id);
    if (path.isEmpty())
        return QImage();
    QImageReader reader(path);
    // A size asked for by QML is used as it stands, without keeping the aspect ratio.
    if (requestedSize.width() > 0 && requestedSize.height() > 0) {
        reader.setScaledSize(requestedSize);
    } else {
        // Text documents ask for no size: the picture is bounded here.
        const QSize drawn = reader.size();
        if (drawn.width() > largestSide_ || drawn.height() > largestSide_)
            reader.setScaledSize(drawn.scaled(largestSide_, largestSide_, Qt::KeepAspectRatio));
    }
    const QImage image = reader.read();
    if (size)
        *size = image.size();
    return image;
}

void EmoticonImageProvider::addTo(QQmlEngine* engine)
{
    if (engine->imageProvider(kName))
        return;
    qreal density = 1;
    for (const QScreen* screen : QGuiApplication::screens())
        density = std::max(density, screen->devicePixelRatio());
    // density starts at 1, so the side is never below kShownSide; a screen at ratio 1.5 gives
    // qCeil(46 * 1.5) = 69 px.
    engine->addImageProvider(kName, new EmoticonImageProvider(qCeil(kShownSide * density)));
}
