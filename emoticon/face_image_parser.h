#pragma once

#include "emoticon/face_image_model.h"
#include "emoticon/face_segment.h"
#include "emoticon/face_token_matcher.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSettings>
#include <QString>
#include <QVector>

// The parent client's emoticon catalogue: the panel's models, and the
// conversion between "[name]" tokens and inline pictures.
//
// The catalogue is the parent's settings file (see settingsFilePath) listing
// package folders under "FaceImageList/FaceList" and the tab order under
// "FaceImageList/FaceNameList"; each folder holds a "meta.json".
class FaceImageParser : public QObject {
    Q_OBJECT
    Q_PROPERTY(FaceImageModel* faceImageModel READ faceImageModel NOTIFY faceImageModelChanged)
    Q_PROPERTY(FaceImageModel* faceImageTabModel READ faceImageTabModel NOTIFY faceImageTabModelChanged)
public:
    // Reads the parent client's settings file.
    explicit FaceImageParser(QObject* parent = nullptr);
    // Reads the catalogue from `settingsFile` instead.
    FaceImageParser(const QString& settingsFile, QObject* parent);

    // The parent client keeps its settings beside ours: our data location
    // with "VelmoChatRoom" turned into "VelmoLive" (or "/VelmoLive" added
    // when our name is not in it), file "config.ini".
    static QString settingsFilePath();
    static QString settingsFilePathFor(const QString& dataLocation);

    FaceImageModel* faceImageModel() const { return faceImageModel_; }
    FaceImageModel* faceImageTabModel() const { return faceImageTabModel_; }

    // Rebuilds the tabs and loads the first package.
    Q_INVOKABLE void parserConfig();
    // Loads the emoticons of the package called `name`.
    Q_INVOKABLE void parserConfig(const QString& name);
    // The catalogue lists as many package names as package folders.
    Q_INVOKABLE bool isLoadResource() const;

    // Reads every package's emoticons into the token map; later calls keep
    // the first map.
    void buildFaceMap();

    // Replaces each known "[name]" token of `text` by a 46 x 46 image tag.
    //
    // `text` must already be HTML-escaped with QString::toHtmlEscaped():
    // tokens are looked for in that escaped form, so a name holding "&", "<",
    // ">" or '"' still matches, and the rest of the text passes through
    // untouched. The picture is named through the emoticon image provider
    // (see EmoticonImageProvider), escaped for its attribute. Runs in time
    // linear in the length of `text`.
    void convertFaceText(QString& text);

    // Turns an emoticon's picture URL into its "[name]" token. Returns false
    // and leaves `url` alone when it is no emoticon's picture.
    bool faceNameOfImage(QString& url) const;

    // "[" + name + "]" -> picture URL, over all packages.
    const QMap<QString, QString>& faceMap() const { return faceMap_; }

signals:
    void faceImageModelChanged();
    void faceImageTabModelChanged();

private:
    enum class PackageRead { Ok, NotObject, Unreadable };

    PackageRead readPackage(const QString& folder, QJsonObject* meta) const;
    QStringList folderEntries() const;
    QStringList packageNames() const;
    void appendPackageFaces(const QString& folder, const QJsonObject& meta);
    void indexFaceMap();
    void splitText(const QString& text);
    void appendPlain(const QString& text, int from, int length);

    FaceImageModel* faceImageModel_;
    FaceImageModel* faceImageTabModel_;
    QList<QPair<QString, QString>> packageIcons_;
    QMap<QString, QString> faceMap_;
    QVector<FaceSegment> segments_;
    QSettings settings_;

    // Derived from faceMap_ so conversion does not walk the whole map.
    FaceTokenMatcher matcher_;
    QVector<QString> matchedSources_;   // matcher value -> picture source for an <img> tag
    QHash<QString, QString> nameOfUrl_; // picture URL or source -> first token in key order
};
