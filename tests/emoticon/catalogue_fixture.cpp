/*
 * Builds an emoticon catalogue on disk inside a temporary directory. addPackage turns (name, img)
 * pairs into a meta.json object with name, pcCateIcon and emotions; addRawPackage writes any bytes
 * as that file, so tests can also plant malformed metadata. Package entries are paths under the
 * temporary directory ending in '/'. writeSettings records the entry list and the display-name
 * list in an INI file at settingsFile.
 */
#include "catalogue_fixture.h"

#include "emoticon/emoticon_image_provider.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

CatalogueFixture::CatalogueFixture() = default;

QString CatalogueFixture::addPackage(const QString& folder, const QString& name, const QString& icon,
                                     const Emotions& emotions)
{
    QJsonArray list;
    for (const auto& emotion : emotions)
        list.append(QJsonObject{{QStringLiteral("name"), emotion.first}, {QStringLiteral("img"), emotion.second}});
    const QJsonObject meta{{QStringLiteral("name"), name},
                           {QStringLiteral("pcCateIcon"), icon},
                           {QStringLiteral("emotions"), list}};
    return addRawPackage(folder, QJsonDocument(meta).toJson());
}

QString CatalogueFixture::addRawPackage(const QString& folder, const QByteArray& content)
{
    const QString entry = missingPackage(folder);
    QDir().mkpath(entry);
    QFile file(entry + QStringLiteral("meta.json"));
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return entry;
}

QString CatalogueFixture::missingPackage(const QString& folder) const
{
    // Nothing is created here, so tests can list folders that never exist on disk.
    return dir_.path() + QLatin1Char('/') + folder + QLatin1Char('/');
}

void CatalogueFixture::writeSettings(const QStringList& faceList, const QStringList& faceNameList) const
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("FaceImageList/FaceList"), faceList);
    settings.setValue(QStringLiteral("FaceImageList/FaceNameList"), faceNameList);
    // sync writes the file now, so a parser constructed right afterwards reads both keys.
    settings.sync();
}

QString CatalogueFixture::imageTag(const QString& url)
{
    // Matches the tag the parser emits: src comes from EmoticonImageProvider::sourceFor, and the
    // size is fixed at 46 by 46.
    return QStringLiteral("<img src=\"") + EmoticonImageProvider::sourceFor(url)
        + QStringLiteral("\" width=\"46\" height=\"46\">");
}
