/*
 * Installs emoticon packages in three steps that stop at the first failure. It reads folder names
 * from packages.list, checks each folder's meta.json and copies its files into the settings
 * folder, then writes the collected paths and names into config.ini. entries_ and names_ grow
 * together, one entry per package in list order, and every install clears them first. error_ holds
 * the message of the failure, set through fail. Packages copied before a failure stay on disk, but
 * config.ini is written only after every package succeeded.
 */
#include "emoticon_installer.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSettings>

#include <strictjson/strict_json.h>

EmoticonInstaller::EmoticonInstaller(const QString& sourceDir, const QString& settingsDir)
    : sourceDir_(sourceDir)
    , settingsDir_(settingsDir)
{
}

bool EmoticonInstaller::install()
{
    entries_.clear();
    names_.clear();
    error_.clear();
    QStringList folders;
    if (!readList(&folders))
        return false;
    for (const QString& folder : qAsConst(folders)) {
        if (!installPackage(folder))
            return false;
    }
    return writeSettings();
}

bool EmoticonInstaller::readList(QStringList* folders)
{
    QFile list(sourceDir_ + QStringLiteral("/packages.list"));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(QStringLiteral("no package list at ") + list.fileName());
    // There is one folder name per line; surrounding spaces are trimmed and blank lines are
    // skipped.
    for (const QByteArray& line : list.readAll().split('\n')) {
        const QString folder = QString::fromUtf8(line).trimmed();
        if (folder.isEmpty())
            continue;
        // The list names folders beside it, nothing elsewhere.
        if (folder.contains(QLatin1Char('/')) || folder.contains(QLatin1Char('\\')) || folder.startsWith(QLatin1Char('.')))
            return fail(QStringLiteral("bad package folder name: ") + folder);
        folders->append(folder);
    }
    return true;
}

bool EmoticonInstaller::installPackage(const QString& folder)
{
    QFile meta(sourceDir_ + QLatin1Char('/') + folder + QStringLiteral("/meta.json"));
    if (!meta.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(QStringLiteral("cannot read ") + meta.fileName());
    // The chat room reads the same file: only clean JSON, so both read the
    // same values.
    QJsonObject metaObject;
    if (!StrictJson::parseObject(meta.readAll(), metaObject))
        return fail(QStringLiteral("package meta is not a clean JSON object: ") + meta.fileName());
    const QString name = metaObject.value(QStringLiteral("name")).toString();
    if (name.isEmpty())
        return fail(QStringLiteral("package without a name: ") + meta.fileName());

    // The path is made absolute so config.ini names the copy independently of the working folder:
    // folder cats under settings /s gives /s/emoticons/cats.
    const QString target = QDir(settingsDir_).absoluteFilePath(QStringLiteral("emoticons/") + folder);
    if (!copyFiles(sourceDir_ + QLatin1Char('/') + folder, target))
        return false;
    // It is stored with a trailing slash, as in /s/emoticons/cats/, and names_ gets the matching
    // meta name at the same index.
    entries_.append(target + QLatin1Char('/'));
    names_.append(name);
    return true;
}

bool EmoticonInstaller::copyFiles(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return fail(QStringLiteral("cannot create ") + to);
    // Only plain files at the top level of the package folder are copied; subfolders are left out.
    const QFileInfoList files = QDir(from).entryInfoList(QDir::Files);
    for (const QFileInfo& file : files) {
        const QString copy = to + QLatin1Char('/') + file.fileName();
        // Always replace: the packages of this build win over older copies.
        QFile::remove(copy);
        // QFile::copy does not overwrite an existing file, which is why the old copy is removed
        // just before.
        if (!QFile::copy(file.filePath(), copy))
            return fail(QStringLiteral("cannot copy ") + file.filePath() + QStringLiteral(" to ") + copy);
    }
    return true;
}

bool EmoticonInstaller::writeSettings()
{
    // QSettings keeps the file's other keys and rewrites only these two. sync forces the write so
    // that status reports a write failure here rather than later.
    QSettings settings(settingsDir_ + QStringLiteral("/config.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("FaceImageList/FaceList"), entries_);
    settings.setValue(QStringLiteral("FaceImageList/FaceNameList"), names_);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return fail(QStringLiteral("cannot write ") + settings.fileName());
    return true;
}

// It always returns false, so a caller can report and fail in one return fail(...) statement.
bool EmoticonInstaller::fail(const QString& error)
{
    error_ = error;
    return false;
}
