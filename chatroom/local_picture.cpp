#include "chatroom/local_picture.h"

#include "http/picture_check.h"
#include "http/picture_limits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    QFile picture(path);
    if (!picture.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = picture.read(PictureLimits::kMaxBytes + 1);
    return bytes.size() <= PictureLimits::kMaxBytes && PictureCheck::inspect(bytes).isShown();
}
