#include "chatroom/paste_preparer.h"

#include "emoticon/emoticon_image_provider.h"
#include "chatroom/local_picture.h"
#include "chatroom/pasted_pictures.h"

#include <QImage>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>
#include <QVector>

namespace {

const QString kImageOpening = QStringLiteral("<img src=\"");
const QString kImageClosing = QStringLiteral("\"/>");
const QString kQtImageFormat = QStringLiteral("application/x-qt-image");
// The local pictures a rewrite of ours put into the HTML, one path a line.
// Web pages cannot write a format of this name (browsers wrap what pages
// write in formats of their own), so the next activation can tell the
// pictures the user pasted from those a page's HTML names.
const QString kPastedPicturesFormat = QStringLiteral("application/x-velmo-pasted-pictures");
const QChar kObjectReplacement(0xfffc);

// Parsing HTML makes a text document load some resources at once (a
// background image, for instance) from wherever the HTML points. This one
// loads nothing and notes that something was asked for.
class InertDocument : public QTextDocument {
public:
    bool askedForResources = false;

protected:
    QVariant loadResource(int, const QUrl&) override
    {
        askedForResources = true;
        return QVariant();
    }
};

bool isWebAddress(const QString& source)
{
    const QUrl url(source, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

// A local picture in pasted HTML is the user's own paste only when a rewrite
// of ours put it there (a bitmap saved, a picture file's address): HTML from
// elsewhere names files the user never chose, a hidden picture of theirs
// among them, which would be uploaded to the group with the message.
bool isPastablePicture(const QString& source, const QStringList& pastedPictures)
{
    if (isWebAddress(source) || EmoticonImageProvider::isSource(source))
        return true;
    const QString path = LocalPicture::pathOf(source);
    return pastedPictures.contains(path) && LocalPicture::isSendable(path);
}

QStringList pastedPicturesOf(const QMimeData* data)
{
    return QString::fromUtf8(data->data(kPastedPicturesFormat)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A copy with every form of `data`, to which the caller adds or replaces one.
QMimeData* copyOf(const QMimeData* data)
{
    auto* copy = new QMimeData;
    for (const QString& format : data->formats()) {
        if (format == kQtImageFormat)
            copy->setImageData(data->imageData());
        else
            copy->setData(format, data->data(format));
    }
    return copy;
}

QMimeData* withHtml(const QMimeData* data, const QString& html)
{
    QMimeData* copy = copyOf(data);
    copy->setHtml(html);
    return copy;
}

QMimeData* withPastedPicture(const QMimeData* data, const QString& source)
{
    QMimeData* copy = withHtml(data, kImageOpening + source.toHtmlEscaped() + kImageClosing);
    copy->setData(kPastedPicturesFormat, LocalPicture::pathOf(source).toUtf8());
    return copy;
}

// The HTML's background pictures (page, table, cell, paragraph, text) go:
// the editor would load them as soon as the HTML is pasted.
void forgetBackgroundImages(QTextDocument& doc)
{
    QList<QTextFrame*> frames{doc.rootFrame()};
    while (!frames.isEmpty()) {
        QTextFrame* frame = frames.takeFirst();
        frames += frame->childFrames();
        QTextFrameFormat frameFormat = frame->frameFormat();
        frameFormat.clearProperty(QTextFormat::BackgroundImageUrl);
        frame->setFrameFormat(frameFormat);
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            for (int row = 0; row < table->rows(); ++row) {
                for (int column = 0; column < table->columns(); ++column) {
                    QTextTableCell cell = table->cellAt(row, column);
                    QTextCharFormat cellFormat = cell.format();
                    cellFormat.clearProperty(QTextFormat::BackgroundImageUrl);
                    cell.setFormat(cellFormat);
                }
            }
        }
    }
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        QTextBlockFormat blockFormat = block.blockFormat();
        blockFormat.clearProperty(QTextFormat::BackgroundImageUrl);
        cursor.setBlockFormat(blockFormat);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat charFormat = fragment.charFormat();
            if (!charFormat.hasProperty(QTextFormat::BackgroundImageUrl))
                continue;
            charFormat.clearProperty(QTextFormat::BackgroundImageUrl);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(charFormat);
        }
    }
}

// Positions of the images whose sources may not be pasted.
QVector<int> refusedImages(const QTextDocument& doc, const QStringList& pastedPictures)
{
    QVector<int> positions;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            if (isPastablePicture(fragment.charFormat().toImageFormat().name(), pastedPictures))
                continue;
            const QString text = fragment.text();
            for (int i = 0; i < text.size(); ++i) {
                if (text.at(i) == kObjectReplacement)
                    positions.append(fragment.position() + i);
            }
        }
    }
    return positions;
}

QMimeData* fromHtml(const QMimeData* data, int& refused)
{
    InertDocument doc;
    doc.setHtml(data->html());
    const QVector<int> positions = refusedImages(doc, pastedPicturesOf(data));
    if (positions.isEmpty() && !doc.askedForResources)
        return nullptr;
    // From the end, so that the positions still to remove stay valid.
    for (auto it = positions.crbegin(); it != positions.crend(); ++it) {
        QTextCursor cursor(&doc);
        cursor.setPosition(*it);
        cursor.setPosition(*it + 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    if (doc.askedForResources)
        forgetBackgroundImages(doc);
    refused = positions.size();
    return withHtml(data, doc.toHtml());
}

QMimeData* fromImage(const QMimeData* data)
{
    const QImage image = qvariant_cast<QImage>(data->imageData());
    const QString path = PastedPictures::newPath();
    if (path.isEmpty() || !image.save(path, "PNG"))
        return nullptr;
    return withPastedPicture(data, QUrl::fromLocalFile(path).toString());
}

QMimeData* fromText(const QMimeData* data)
{
    const QString text = data->text();
    const bool picture = text.endsWith(QLatin1String(".png")) || text.endsWith(QLatin1String(".gif"))
        || text.endsWith(QLatin1String(".jpg"));
    if (!picture || !text.startsWith(QLatin1String("file:///")))
        return nullptr;
    if (!LocalPicture::isSendable(LocalPicture::pathOf(text)))
        return nullptr;
    return withPastedPicture(data, text);
}

} // namespace


QMimeData* PastePreparer::prepare(const QMimeData* data, int* refusedPictures)
{
    int refused = 0;
    QMimeData* result = nullptr;
    if (!data)
        result = nullptr;
    else if (data->hasHtml())
        result = fromHtml(data, refused);
    else if (data->hasImage())
        result = fromImage(data);
    else if (data->hasText())
        result = fromText(data);
    if (refusedPictures)
        *refusedPictures = refused;
    return result;
}
