#include "local_picture.h"

#include "picture_limits.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>

QString LocalPicture::pathOf(const QString& source)
{
    if (source.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        // Through the URL parser, so that escaped characters are decoded and
        // the result is a path of this system; a host other than this
        // machine (a network share) gives no local path.
        const QUrl url(source, QUrl::TolerantMode);
        const QString path = url.isLocalFile() && (url.host().isEmpty() || url.host() == QLatin1String("localhost"))
            ? url.toLocalFile()
            : QString();
        return QDir::isAbsolutePath(path) ? path : QString();
    }
    if (source.contains(QLatin1Char(':')) && !QDir::isAbsolutePath(source))
        return QString(); // another scheme
    return QDir::isAbsolutePath(source) ? QDir::cleanPath(source) : QString();
}

bool LocalPicture::isSendable(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable() || file.size() <= 0 || file.size() > PictureLimits::kMaxBytes)
        return false;
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.canRead() && !reader.format().isEmpty() && PictureLimits::pixelsAllowed(reader.size());
}
