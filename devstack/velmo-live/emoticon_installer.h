#pragma once

#include <QString>
#include <QStringList>

// Puts emoticon packages where the chat room reads the parent client's
// catalogue: copies the folders named by <source>/packages.list into
// <settings>/emoticons/ and lists them in <settings>/config.ini under
// "FaceImageList/FaceList" and "FaceImageList/FaceNameList". Other keys of
// that file are kept.
class EmoticonInstaller {
public:
    EmoticonInstaller(const QString& sourceDir, const QString& settingsDir);

    bool install();
    QString errorString() const { return error_; }
    // Packages installed by the last install(), in tab order.
    QStringList packageNames() const { return names_; }

private:
    bool readList(QStringList* folders);
    bool installPackage(const QString& folder);
    bool copyFiles(const QString& from, const QString& to);
    bool writeSettings();
    bool fail(const QString& error);

    QString sourceDir_;
    QString settingsDir_;
    QStringList entries_;
    QStringList names_;
    QString error_;
};
