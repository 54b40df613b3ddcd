#pragma once

#include <QJsonObject>
#include <QString>

// The files behind the drafts of one user: under the program's data folder,
// a folder per user id, and in it one JSON file per group plus a folder for
// the pictures that draft holds. Every write replaces the file atomically;
// folders are readable by their owner only.
//
// User and group ids come from the network: they are percent-encoded (dots
// included) before they name a folder or file, so no id can name a place
// outside the user's folder or another user's.
class DraftStore {
public:
    explicit DraftStore(const QString& baseFolder = defaultBaseFolder());

    // The program's per-user data location.
    static QString defaultBaseFolder();

    // Empty for an empty user id: nobody's drafts are kept then.
    QString userFolder(const QString& userId) const;
    QString pictureFolder(const QString& userId, const QString& groupId) const;

    bool save(const QString& userId, const QString& groupId, const QJsonObject& draft) const;
    // An empty object when there is no draft or it cannot be read.
    QJsonObject load(const QString& userId, const QString& groupId) const;
    // Removes the draft and its pictures.
    void remove(const QString& userId, const QString& groupId) const;

private:
    QString draftFile(const QString& userId, const QString& groupId) const;
    static QString safeName(const QString& id);
    static bool makePrivateFolder(const QString& path);

    QString baseFolder_;
};
