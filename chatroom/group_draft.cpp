/*
 * Turns a group editor's rich text into a JSON draft and back into HTML, storing it through
 * DraftStore under the current owner. The latest document and reply are written when the
 * single-shot timer fires, on flush, on an owner change or on destruction. Saving splits each
 * block into text, emoticon, web or picture parts and copies local pictures into the draft's
 * folder under a hash of their content. Files there that the new draft does not use are deleted
 * once it is written, and restoring checks each address and picture name again.
 */
#include "chatroom/group_draft.h"

#include "emoticon/face_image_parser.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>
#include <vllog2/vllog2.h>

namespace {

// QTextDocument holds one of these characters for each inline image; textHtml strips it from text
// parts, so restored text never carries one.
const QChar kObjectReplacement(0xfffc);
const QChar kLineSeparator(0x2028);
const QString kText = QStringLiteral("text");
const QString kEmoticon = QStringLiteral("emoticon");
const QString kPicture = QStringLiteral("picture");
const QString kWeb = QStringLiteral("web");
const QString kWidth = QStringLiteral("width");
const QString kHeight = QStringLiteral("height");
const QString kBlocks = QStringLiteral("blocks");
const QString kReply = QStringLiteral("reply");
// Each is stored as a string, whatever type the reply map held.
const QStringList kReplyKeys = {"name", "content", "msgId", "uid", "msgSeq"};
// Copies are named by their content, so one picture pasted twice is kept once.
const QRegularExpression kPictureName(QStringLiteral("^[0-9a-f]{40}\\.[a-z]{3,4}$"));
// A picture with any other suffix is still copied byte for byte, but its copy is named .png.
const QStringList kPictureSuffixes = {"png", "jpg", "jpeg", "gif", "bmp", "webp"};
// Larger sizes are no editor's: the editor shows pictures at most 68 high.
constexpr double kMaxShownSide = 4096;
constexpr int kEmoticonSide = 46;
// Paragraphs without Qt's default margins, as the editor makes them.
const QString kParagraphOpen = QStringLiteral("<p style=\"margin-top:0px; margin-bottom:0px;\">");

QString localPathOf(const QString& source)
{
    if (source.startsWith(QLatin1String("file:")))
        return QUrl(source, QUrl::TolerantMode).toLocalFile();
    if (source.contains(QLatin1String("://")) || source.startsWith(QLatin1String("qrc:")))
        return QString();
    return source;
}

bool isWebAddress(const QString& source)
{
    const QUrl url(source, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        && !url.host().isEmpty();
}

// Both sides must lie in (0, 4096], or no size is written and the picture shows at its own size;
// width 120 and height 68 give height="68" width="120".
QString sizeAttributes(const QJsonObject& part)
{
    QString attributes;
    const double width = part.value(kWidth).toDouble();
    const double height = part.value(kHeight).toDouble();
    if (width > 0 && width <= kMaxShownSide && height > 0 && height <= kMaxShownSide)
        attributes = QStringLiteral(" height=\"%1\" width=\"%2\"").arg(height).arg(width);
    return attributes;
}

// Escaping stops a quote in the address from ending the src attribute.
QString imageTag(const QString& source, const QString& attributes)
{
    return QStringLiteral("<img src=\"") + source.toHtmlEscaped() + QLatin1Char('"') + attributes
        + QLatin1Char('>');
}

QString textHtml(QString text)
{
    text.remove(kObjectReplacement);
    return text.toHtmlEscaped().replace(kLineSeparator, QStringLiteral("<br/>"));
}

} // namespace

// Each edit restarts the single-shot timer, so a write waits until kWriteDelayMs passes without
// another edit.
GroupDraft::GroupDraft(const QString& groupId, FaceImageParser* faces, QObject* parent,
                       const QString& baseFolder)
    : QObject(parent)
    , groupId_(groupId)
    , faces_(faces)
    , store_(baseFolder)
{
    writeTimer_.setSingleShot(true);
    writeTimer_.setInterval(kWriteDelayMs);
    connect(&writeTimer_, &QTimer::timeout, this, &GroupDraft::flush);
}

// A change still waiting on the timer is written before the object goes.
GroupDraft::~GroupDraft()
{
    flush();
}

void GroupDraft::setOwner(const QString& userId)
{
    if (userId == owner_)
        return;
    // What was written for the previous user stays theirs.
    flush();
    owner_ = userId;
    emit ownerChanged();
}

void GroupDraft::edited(QQuickTextDocument* doc, const QVariantMap& reply)
{
    // With no owner there is nowhere to write, so the edit is dropped. Only the latest document
    // and reply are held.
    if (!doc || owner_.isEmpty())
        return;
    pendingDoc_ = doc;
    pendingReply_ = reply;
    writeTimer_.start();
}

void GroupDraft::flush()
{
    writeTimer_.stop();
    // QPointer empties itself when the document is destroyed first, so nothing is written then.
    if (!pendingDoc_)
        return;
    QQuickTextDocument* doc = pendingDoc_;
    pendingDoc_.clear();
    if (doc->textDocument())
        save(*doc->textDocument(), pendingReply_);
}

void GroupDraft::discard()
{
    // The timer and the pending document are dropped first, or a pending write would bring back
    // the text just sent.
    writeTimer_.stop();
    pendingDoc_.clear();
    store_.remove(owner_, groupId_);
}

bool GroupDraft::save(const QTextDocument& doc, const QVariantMap& reply)
{
    if (owner_.isEmpty())
        return false;
    const QString pictureFolder = store_.pictureFolder(owner_, groupId_);
    QStringList keptPictures;
    const QJsonArray blocks = encodeBlocks(doc, pictureFolder, keptPictures);
    QJsonObject replyObject;
    // A reply is kept only when it names a message id; all five keys are then stored.
    if (!reply.value(QStringLiteral("msgId")).toString().isEmpty()) {
        for (const QString& key : kReplyKeys)
            replyObject.insert(key, reply.value(key).toString());
    }
    // With nothing worth keeping, the draft file and its pictures are removed instead of writing
    // an empty draft.
    if (blocks.isEmpty() && replyObject.isEmpty()) {
        store_.remove(owner_, groupId_);
        return true;
    }
    QJsonObject draft;
    draft.insert(kBlocks, blocks);
    if (!replyObject.isEmpty())
        draft.insert(kReply, replyObject);
    const bool written = store_.save(owner_, groupId_, draft);
    // Old pictures are deleted only after the new draft is written, so a failed write leaves the
    // previous draft and its pictures together.
    if (written)
        removeUnkeptPictures(pictureFolder, keptPictures);
    return written;
}

QJsonArray GroupDraft::encodeBlocks(const QTextDocument& doc, const QString& pictureFolder,
                                    QStringList& keptPictures) const
{
    QJsonArray blocks;
    bool anything = false;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QJsonArray parts;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            if (!fragment.charFormat().isImageFormat()) {
                parts.append(QJsonObject{{kText, fragment.text()}});
                // Whitespace alone does not make a draft: a document of spaces and blank lines
                // gives an empty array, and save then removes the draft.
                anything = anything || !fragment.text().trimmed().isEmpty();
                continue;
            }
            // Neighbouring images of one source share a fragment.
            for (const QChar c : fragment.text()) {
                if (c != kObjectReplacement)
                    continue;
                // Each replacement character is one image, so two adjacent copies of one pasted
                // picture give two parts that name the same copy.
                const QJsonObject image = encodeImage(fragment.charFormat().toImageFormat(),
                                                      pictureFolder, keptPictures);
                if (!image.isEmpty()) {
                    parts.append(image);
                    anything = true;
                }
            }
        }
        blocks.append(parts);
    }
    return anything ? blocks : QJsonArray();
}

QJsonObject GroupDraft::encodeImage(const QTextImageFormat& format, const QString& pictureFolder,
                                    QStringList& keptPictures) const
{
    QString source = format.name();
    QJsonObject part;
    if (format.width() > 0 && format.height() > 0) {
        part.insert(kWidth, format.width());
        part.insert(kHeight, format.height());
    }
    // A picture the face parser recognises is stored by its source alone, without its size.
    if (faces_ && faces_->faceNameOfImage(source))
        return QJsonObject{{kEmoticon, source}};
    if (isWebAddress(source)) {
        part.insert(kWeb, source);
        return part;
    }
    const QString path = localPathOf(source);
    QFile file(path);
    // The source must name a regular file that reads as an image and opens; otherwise only this
    // picture is dropped, with a warning.
    if (path.isEmpty() || !QFileInfo(path).isFile() || !QImageReader(path).canRead()
        || !file.open(QIODevice::ReadOnly)) {
        VLOG_WARNING("draft") << "picture left out of the draft: " << source;
        return QJsonObject();
    }
    const QByteArray bytes = file.readAll();
    // For example a.JPG gives suffix jpg, and a.tiff is named png.
    QString suffix = QFileInfo(path).suffix().toLower();
    if (!kPictureSuffixes.contains(suffix))
        suffix = QStringLiteral("png");
    // The name is the SHA-1 hex of the bytes, so a picture pasted again or saved again maps to the
    // existing copy, which is not rewritten.
    const QString name = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex())
        + QLatin1Char('.') + suffix;
    const QString copy = pictureFolder + QLatin1Char('/') + name;
    if (!QFileInfo::exists(copy)) {
        QDir().mkpath(pictureFolder);
        QFile out(copy);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
            VLOG_WARNING("draft") << "cannot copy picture to " << copy;
            return QJsonObject();
        }
    }
    // Recorded even when the copy already existed, so removeUnkeptPictures keeps it.
    keptPictures.append(name);
    part.insert(kPicture, name);
    return part;
}

void GroupDraft::removeUnkeptPictures(const QString& pictureFolder, const QStringList& keptPictures)
{
    QDir folder(pictureFolder);
    for (const QString& name : folder.entryList(QDir::Files)) {
        if (!keptPictures.contains(name))
            folder.remove(name);
    }
}

QVariantMap GroupDraft::restore() const
{
    // Empty when there is no file, when it is oversized, or when it is not a JSON object.
    const QJsonObject draft = store_.load(owner_, groupId_);
    if (draft.isEmpty())
        return QVariantMap();
    QVariantMap result;
    result.insert(QStringLiteral("html"),
                  decodeBlocks(draft.value(kBlocks).toArray(), store_.pictureFolder(owner_, groupId_)));
    QVariantMap reply;
    const QJsonObject replyObject = draft.value(kReply).toObject();
    // All five reply keys are always present, as empty strings when the draft has no reply.
    for (const QString& key : kReplyKeys)
        reply.insert(key, replyObject.value(key).toString());
    result.insert(kReply, reply);
    return result;
}

QString GroupDraft::decodeBlocks(const QJsonArray& blocks, const QString& pictureFolder) const
{
    QString html;
    for (const QJsonValue& block : blocks) {
        // One margin-free paragraph per stored block; a part without "text" is tried as an image.
        html += kParagraphOpen;
        for (const QJsonValue& value : block.toArray()) {
            const QJsonObject part = value.toObject();
            if (part.contains(kText))
                html += textHtml(part.value(kText).toString());
            else
                html += decodeImage(part, pictureFolder);
        }
        html += QStringLiteral("</p>");
    }
    return html;
}

QString GroupDraft::decodeImage(const QJsonObject& part, const QString& pictureFolder) const
{
    // An emoticon the face parser no longer maps comes back as its token in plain text; one it
    // maps is shown at 46 by 46, whatever size it had.
    if (part.contains(kEmoticon)) {
        const QString token = part.value(kEmoticon).toString();
        const QString url = faces_ ? faces_->faceMap().value(token) : QString();
        if (url.isEmpty())
            return textHtml(token);
        const QString side = QString::number(kEmoticonSide);
        return imageTag(url, QStringLiteral(" height=\"%1\" width=\"%1\"").arg(side));
    }
    if (part.contains(kWeb)) {
        const QString address = part.value(kWeb).toString();
        return isWebAddress(address) ? imageTag(address, sizeAttributes(part)) : QString();
    }
    // Only a copy in this draft's own folder: never a path the file names.
    const QString name = part.value(kPicture).toString();
    // The pattern allows neither '/' nor "..", so the name stays inside the picture folder; an
    // empty or non-object part fails here too.
    if (!kPictureName.match(name).hasMatch())
        return QString();
    const QFileInfo copy(pictureFolder + QLatin1Char('/') + name);
    // A symbolic link is refused even inside the folder, and so is a file that no longer reads as
    // an image.
    if (!copy.isFile() || copy.isSymLink() || !QImageReader(copy.filePath()).canRead())
        return QString();
    return imageTag(QUrl::fromLocalFile(copy.filePath()).toString(), sizeAttributes(part));
}
