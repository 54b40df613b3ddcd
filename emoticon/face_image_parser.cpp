/*
 * Reads the emoticon catalogue from an INI file listing package folders and tab names, plus each
 * folder's meta.json. parserConfig() fills the tab model and then the emoticon model for the first
 * tab; parserConfig(name) refills only the emoticon model. buildFaceMap() gathers the tokens of
 * all packages and derives a trie matcher, a source list and a reverse URL table from them.
 * convertFaceText() and faceNameOfImage() read only those derived tables, so they match nothing
 * until buildFaceMap() has run.
 */
#include "emoticon/face_image_parser.h"

#include "emoticon/emoticon_image_provider.h"

#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>
#include <strictjson/strict_json.h>
#include <vllog2/vllog2.h>

namespace {

const QString kFaceListKey = QStringLiteral("FaceImageList/FaceList");
const QString kFaceNameListKey = QStringLiteral("FaceImageList/FaceNameList");
const QString kMetaFile = QStringLiteral("meta.json");

// Folder entries are absolute paths; on Windows they start with a drive
// letter and "file:///" + entry is a well-formed URL, but a POSIX entry
// already brings its own leading slash.
QString pictureUrl(const QString& folder, const QString& file)
{
    const QString scheme = folder.startsWith(QLatin1Char('/')) ? QStringLiteral("file://") : QStringLiteral("file:///");
    return scheme + folder + file;
}

QString faceToken(const QString& name)
{
    return QLatin1Char('[') + name + QLatin1Char(']');
}

// The whole text holds a "[" with a "]" somewhere after it.
bool mayHoldToken(const QString& text)
{
    const int open = text.indexOf(QLatin1Char('['));
    // Only a cheap filter: "a]b[c" fails and skips conversion, while "[x]" passes even when x
    // names no emoticon.
    return open >= 0 && text.indexOf(QLatin1Char(']'), open + 1) > open;
}

QString imageTag(const QString& url)
{
    const QString side = QString::number(EmoticonImageProvider::kShownSide);
    // The URL is escaped so it cannot leave the quoted attribute; width and height are both the
    // shown side.
    return QStringLiteral("<img src=\"") + url.toHtmlEscaped() + QStringLiteral("\" width=\"") + side
        + QStringLiteral("\" height=\"") + side + QStringLiteral("\">");
}

} // namespace

FaceImageParser::FaceImageParser(QObject* parent)
    : FaceImageParser(settingsFilePath(), parent)
{
}

FaceImageParser::FaceImageParser(const QString& settingsFile, QObject* parent)
    : QObject(parent)
    , faceImageModel_(new FaceImageModel(this))
    , faceImageTabModel_(new FaceImageModel(this))
    , settings_(settingsFile, QSettings::IniFormat)
{
}

QString FaceImageParser::settingsFilePath()
{
    return settingsFilePathFor(QStandardPaths::writableLocation(QStandardPaths::DataLocation));
}

QString FaceImageParser::settingsFilePathFor(const QString& dataLocation)
{
    const QString ours = QStringLiteral("VelmoChatRoom");
    const QString parents = QStringLiteral("VelmoLive");
    QString folder = dataLocation;
    // replace() changes every occurrence: .../VelmoChatRoom becomes .../VelmoLive/config.ini,
    // while .../other becomes .../other/VelmoLive/config.ini.
    if (folder.contains(ours, Qt::CaseSensitive))
        folder.replace(ours, parents, Qt::CaseSensitive);
    else
        folder += QLatin1Char('/') + parents;
    return folder + QStringLiteral("/config.ini");
}

QStringList FaceImageParser::folderEntries() const
{
    return settings_.value(kFaceListKey).toStringList();
}

QStringList FaceImageParser::packageNames() const
{
    return settings_.value(kFaceNameListKey).toStringList();
}

FaceImageParser::PackageRead FaceImageParser::readPackage(const QString& folder, QJsonObject* meta) const
{
    QFile file(folder + kMetaFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        VLOG_WARNING("") << "emoticon package unreadable: " << file.fileName();
        return PackageRead::Unreadable;
    }
    // The parent client's installer reads the same file: only clean JSON, so
    // that both read the same values.
    if (!StrictJson::parseObject(file.readAll(), *meta)) {
        VLOG_WARNING("") << "emoticon package skipped, meta is no clean JSON object: " << file.fileName();
        return PackageRead::NotObject;
    }
    return PackageRead::Ok;
}

void FaceImageParser::parserConfig()
{
    packageIcons_.clear();
    for (const QString& folder : folderEntries()) {
        QJsonObject meta;
        const PackageRead read = readPackage(folder, &meta);
        // An unreadable meta.json stops the rebuild before the tab model is touched; a malformed
        // one only drops that package.
        if (read == PackageRead::Unreadable)
            return;
        if (read == PackageRead::NotObject)
            continue;
        packageIcons_.append(qMakePair(meta.value(QStringLiteral("name")).toString(),
                                       pictureUrl(folder, meta.value(QStringLiteral("pcCateIcon")).toString())));
    }

    const QStringList names = packageNames();
    faceImageTabModel_->clearFaces();
    // Tabs follow the order of the name list, not of the folders; a name without a package gets no
    // tab, and a name shared by two packages takes the first icon.
    for (const QString& name : names) {
        for (const auto& icon : qAsConst(packageIcons_)) {
            if (icon.first == name) {
                faceImageTabModel_->appendFace({icon.second, name});
                break;
            }
        }
    }
    if (!names.isEmpty())
        parserConfig(names.first());
}

void FaceImageParser::parserConfig(const QString& name)
{
    // Cleared first, so when a later package is unreadable the model keeps only the faces appended
    // before it.
    faceImageModel_->clearFaces();
    for (const QString& folder : folderEntries()) {
        QJsonObject meta;
        const PackageRead read = readPackage(folder, &meta);
        if (read == PackageRead::Unreadable)
            return;
        // Every folder whose package has this name is appended, so packages sharing a name show as
        // one list.
        if (read == PackageRead::Ok && meta.value(QStringLiteral("name")).toString() == name)
            appendPackageFaces(folder, meta);
    }
}

void FaceImageParser::appendPackageFaces(const QString& folder, const QJsonObject& meta)
{
    const QJsonArray emotions = meta.value(QStringLiteral("emotions")).toArray();
    for (const QJsonValue& value : emotions) {
        const QJsonObject emotion = value.toObject();
        faceImageModel_->appendFace({pictureUrl(folder, emotion.value(QStringLiteral("img")).toString()),
                                     emotion.value(QStringLiteral("name")).toString()});
    }
}

bool FaceImageParser::isLoadResource() const
{
    return folderEntries().size() == packageNames().size();
}

void FaceImageParser::buildFaceMap()
{
    // An empty map is built again on the next call, e.g. when the catalogue listed no readable
    // folder.
    if (!faceMap_.isEmpty())
        return;
    for (const QString& folder : folderEntries()) {
        QJsonObject meta;
        const PackageRead read = readPackage(folder, &meta);
        if (read == PackageRead::Unreadable)
            break;
        if (read == PackageRead::NotObject)
            continue;
        const QJsonArray emotions = meta.value(QStringLiteral("emotions")).toArray();
        for (const QJsonValue& value : emotions) {
            const QJsonObject emotion = value.toObject();
            // A token found in two packages keeps the picture of the later folder, since insert()
            // replaces the value.
            faceMap_.insert(faceToken(emotion.value(QStringLiteral("name")).toString()),
                            pictureUrl(folder, emotion.value(QStringLiteral("img")).toString()));
        }
    }
    indexFaceMap();
}

void FaceImageParser::indexFaceMap()
{
    // All three are rebuilt together, because matcher values are indices into matchedSources_.
    matcher_.clear();
    matchedSources_.clear();
    nameOfUrl_.clear();
    for (auto it = faceMap_.cbegin(); it != faceMap_.cend(); ++it) {
        // Received text arrives escaped, so the token is looked for the way
        // escaping writes it; "[" and "]" survive escaping unchanged.
        matcher_.addToken(it.key().toHtmlEscaped(), matchedSources_.size());
        // Past the provider's limit this is the file URL unchanged, which the image tag still
        // shows.
        const QString source = EmoticonImageProvider::sourceFor(it.value());
        matchedSources_.append(source);
        // Shown text copied from the list and pasted into the editor names
        // its pictures by source: those turn back into tokens too.
        for (const QString& name : {it.value(), source}) {
            // QMap walks keys in order, so when two tokens share a picture the one that sorts
            // first keeps it.
            if (!nameOfUrl_.contains(name))
                nameOfUrl_.insert(name, it.key());
        }
    }
}

void FaceImageParser::convertFaceText(QString& text)
{
    if (!mayHoldToken(text))
        return;
    segments_.clear();
    splitText(text);
    if (segments_.isEmpty())
        segments_.append({false, QString(), text});

    QString result;
    // The result is usually about as long as the text, since each token becomes a tag of similar
    // size.
    result.reserve(text.size());
    for (const FaceSegment& segment : qAsConst(segments_))
        result += segment.isFace ? imageTag(segment.url) : segment.text;
    text = result;
}

void FaceImageParser::splitText(const QString& text)
{
    // One scan from left to right: at each "[" take the longest known token
    // starting there. Tokens without brackets inside cannot overlap, so this
    // finds every token a search by catalogue order would find, without
    // recursion and without rescanning the text once per catalogue entry.
    int plainStart = 0;
    int open = text.indexOf(QLatin1Char('['));
    while (open >= 0) {
        int value = -1;
        // e.g. with token [ok], "hi [ok] [zz" matches length 4 at 3, giving plain "hi ", the face
        // "[ok]", then no match at 8 and plain " [zz".
        const int length = matcher_.longestAt(text, open, &value);
        if (length == 0) {
            // No token here: go to the next "[" but keep plainStart, so the skipped text joins the
            // following plain piece.
            open = text.indexOf(QLatin1Char('['), open + 1);
            continue;
        }
        appendPlain(text, plainStart, open - plainStart);
        segments_.append({true, matchedSources_.at(value), text.mid(open, length)});
        plainStart = open + length;
        open = text.indexOf(QLatin1Char('['), plainStart);
    }
    appendPlain(text, plainStart, text.size() - plainStart);
}

void FaceImageParser::appendPlain(const QString& text, int from, int length)
{
    // Empty pieces, e.g. before a token at the very start, are dropped.
    if (length > 0)
        segments_.append({false, QString(), text.mid(from, length)});
}

bool FaceImageParser::faceNameOfImage(QString& url) const
{
    // Keys hold both file URLs and provider sources, so a pasted picture is found either way.
    const auto it = nameOfUrl_.constFind(url);
    if (it == nameOfUrl_.constEnd())
        return false;
    url = it.value();
    return true;
}
