/*
 * Sets up an emoticon catalogue that a room's parser can find. It writes one package's meta.json
 * into the given directory, then records that directory and the package name in the parser's own
 * settings file. It returns false when meta.json cannot be opened for writing or when the settings
 * are not written.
 */
#include "test_emoticon_catalogue.h"

#include "emoticon/face_image_parser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStringList>

bool writeTestEmoticonCatalogue(const QString& packageDir)
{
    const QString settingsFile = FaceImageParser::settingsFilePath();
    // Makes sure the path ends in '/', so the meta.json path and the stored entry come out the
    // same either way: "/tmp/p" becomes "/tmp/p/".
    const QString package = packageDir.endsWith('/') ? packageDir : packageDir + '/';
    QDir().mkpath(package);
    QDir().mkpath(QFileInfo(settingsFile).path());
    const QJsonObject meta{{"name", "basic"},
                           {"pcCateIcon", "icon.png"},
                           {"emotions", QJsonArray{QJsonObject{{"name", "smile"}, {"img", "smile.png"}},
                                                   QJsonObject{{"name", "cry"}, {"img", "cry.png"}}}}};
    QFile metaFile(package + "meta.json");
    if (!metaFile.open(QIODevice::WriteOnly))
        return false;
    metaFile.write(QJsonDocument(meta).toJson());
    metaFile.close();
    QSettings settings(settingsFile, QSettings::IniFormat);
    // FaceList and FaceNameList are parallel lists, each holding one entry.
    settings.setValue("FaceImageList/FaceList", QStringList{package});
    settings.setValue("FaceImageList/FaceNameList", QStringList{"basic"});
    // Synced before the status check, so a failed write shows up in the returned value.
    settings.sync();
    return settings.status() == QSettings::NoError;
}
