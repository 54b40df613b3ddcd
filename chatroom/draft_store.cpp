/*
 * Maps a user and group id to paths under a base folder, and reads, writes and removes the JSON
 * draft and picture folder found there. Every path is built through userFolder, so an empty user
 * id, group id or base folder gives empty paths, and each operation then does nothing, returns
 * false or returns an empty object. Writes go through QSaveFile, so a reader sees either the old
 * file or the whole new one.
 */
#include "chatroom/draft_store.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <vllog2/vllog2.h>

namespace {
const QString kDraftsFolder = QStringLiteral("drafts");
const QString kDraftSuffix = QStringLiteral(".json");
const QString kPicturesSuffix = QStringLiteral(".pictures");
// A draft is a few hundred characters and ten pictures' names; anything far
// larger is not ours.
constexpr qint64 kMaxDraftFileBytes = 256 * 1024;
} // namespace

DraftStore::DraftStore(const QString& baseFolder)
    : baseFolder_(baseFolder)
{
}

QString DraftStore::defaultBaseFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// For example "a/b" becomes "a%2Fb" and ".." becomes "%2E%2E", so an id never adds or climbs a
// path level.
QString DraftStore::safeName(const QString& id)
{
    // '.' is encoded too, so that "." and ".." become plain names.
    return QString::fromLatin1(QUrl::toPercentEncoding(id, QByteArray(), QByteArrayLiteral(".~")));
}

QString DraftStore::userFolder(const QString& userId) const
{
    if (userId.isEmpty() || baseFolder_.isEmpty())
        return QString();
    return baseFolder_ + QLatin1Char('/') + safeName(userId) + QLatin1Char('/') + kDraftsFolder;
}

QString DraftStore::draftFile(const QString& userId, const QString& groupId) const
{
    const QString folder = userFolder(userId);
    if (folder.isEmpty() || groupId.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + safeName(groupId) + kDraftSuffix;
}

QString DraftStore::pictureFolder(const QString& userId, const QString& groupId) const
{
    const QString folder = userFolder(userId);
    if (folder.isEmpty() || groupId.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + safeName(groupId) + kPicturesSuffix;
}

bool DraftStore::makePrivateFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
    // What someone is writing is nobody else's business on a shared machine.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

bool DraftStore::save(const QString& userId, const QString& groupId, const QJsonObject& draft) const
{
    const QString path = draftFile(userId, groupId);
    if (path.isEmpty())
        return false;
    const QString folder = userFolder(userId);
    // The user folder and its drafts folder are both made owner-only; mkpath may also create the
    // base folder, whose permissions are left as they are.
    if (!makePrivateFolder(folder.left(folder.lastIndexOf(QLatin1Char('/')))) || !makePrivateFolder(folder)) {
        VLOG_WARNING("draft") << "cannot create " << folder;
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        VLOG_WARNING("draft") << "cannot write " << path;
        return false;
    }
    file.write(QJsonDocument(draft).toJson(QJsonDocument::Compact));
    // Set while the new content is still being written, before commit(); commit() returns false if
    // any write failed, and the old draft then stays in place.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return file.commit();
}

QJsonObject DraftStore::load(const QString& userId, const QString& groupId) const
{
    QFile file(draftFile(userId, groupId));
    // A missing file has size 0 and then fails to open, an oversized file is never read, and a
    // file that is not a JSON object gives an empty object.
    if (file.fileName().isEmpty() || file.size() > kMaxDraftFileBytes || !file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

void DraftStore::remove(const QString& userId, const QString& groupId) const
{
    const QString path = draftFile(userId, groupId);
    if (path.isEmpty())
        return;
    QFile::remove(path);
    // This path passes the same emptiness checks as draftFile, so the picture folder goes along
    // with the file.
    QDir(pictureFolder(userId, groupId)).removeRecursively();
}
