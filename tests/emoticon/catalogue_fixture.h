#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Writes a parent-client emoticon catalogue into a temporary folder: package
// folders with their "meta.json" and a "config.ini" naming them.
class CatalogueFixture {
public:
    using Emotions = QList<QPair<QString, QString>>; // (name, img)

    CatalogueFixture();

    bool isValid() const { return dir_.isValid(); }
    QString root() const { return dir_.path(); }
    QString settingsFile() const { return dir_.path() + QStringLiteral("/config.ini"); }

    // Creates <root>/<folder>/ with a meta.json; returns the folder entry
    // (ending with a separator) as the catalogue lists it.
    QString addPackage(const QString& folder, const QString& name, const QString& icon, const Emotions& emotions);
    // Creates <root>/<folder>/meta.json holding `content` as it is.
    QString addRawPackage(const QString& folder, const QByteArray& content);
    // Folder entry of a package that does not exist on disk.
    QString missingPackage(const QString& folder) const;

    void writeSettings(const QStringList& faceList, const QStringList& faceNameList) const;

    static QString url(const QString& entry, const QString& file) { return QStringLiteral("file://") + entry + file; }
    // The tag the parser writes for the picture at `url`, a file URL.
    static QString imageTag(const QString& url);

private:
    QTemporaryDir dir_;
};
