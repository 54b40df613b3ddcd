#include "chatroom/pasted_pictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

namespace {

QString folderPrefix()
{
    return QDir::tempPath() + QStringLiteral("/velmo-pasted-");
}

// Made on first use with owner-only permissions; removed at exit.
QTemporaryDir& folder()
{
    static QTemporaryDir dir(folderPrefix() + QStringLiteral("XXXXXX"));
    return dir;
}

} // namespace

QString PastedPictures::newPath()
{
    if (!folder().isValid())
        return QString();
    return folder().filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png"));
}

bool PastedPictures::holds(const QString& path)
{
    // Paths elsewhere are told apart without making the folder.
    if (!path.startsWith(folderPrefix()) || !folder().isValid())
        return false;

    const QFileInfo file(path);
    return !file.isSymLink() && file.absoluteDir() == QDir(folder().path());
}

void PastedPictures::remove(const QStringList& paths)
{
    for (const QString& path : paths) {
        if (holds(path))
            QFile::remove(path);
    }
}
