#include "chatroom/message_composer.h"

#include "emoticon/face_image_parser.h"
#include "chatroom/link_scanner.h"
#include "chatroom/local_picture.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>

namespace {

const QString kFileScheme = QStringLiteral("file:///");
const QChar kObjectReplacement(0xfffc);

} // namespace

MessageComposer::MessageComposer(FaceImageParser* faces)
    : faces_(faces)
{
}

QString MessageComposer::localPathOf(const QString& fileUrl)
{
    if (!fileUrl.startsWith(kFileScheme))
        return QString();
    // Through the URL parser rather than by cutting the prefix, so that the
    // result is a real path on every system ("/tmp/a.png" as well as
    // "C:/a.png") and escaped characters are decoded.
    return QUrl(fileUrl, QUrl::TolerantMode).toLocalFile();
}

bool MessageComposer::refuse(const QString& error)
{
    error_ = error;
    elems_.clear();
    return false;
}

bool MessageComposer::compose(const QTextDocument& doc)
{
    elems_.clear();
    imageCount_ = 0;
    error_.clear();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QString blockText;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            const QString text = fragment.text();
            if (!format.isImageFormat()) {
                blockText += text;
                continue;
            }
            // The document merges neighbouring images of the same source into
            // one fragment: each object character is a picture of its own.
            for (const QChar c : text) {
                if (c != kObjectReplacement) {
                    blockText += c;
                    continue;
                }
                if (!addFragmentImage(format.toImageFormat().name(), blockText))
                    return false;
            }
        }
        if (!flush(blockText))
            return false;
    }
    if (elems_.isEmpty())
        return refuse(tr("不能发送空白消息"));
    return true;
}

bool MessageComposer::addFragmentImage(QString source, QString& blockText)
{
    if (faces_ && faces_->faceNameOfImage(source)) {
        blockText += source;
        return true;
    }
    if (++imageCount_ > kMaxPictures)
        return refuse(tr("一次最多发送10张图片"));
    return flush(blockText) && addImage(source);
}

bool MessageComposer::addImage(const QString& source)
{
    im_sdk::MessageElem elem;
    if (source.startsWith(QLatin1String("http"))) {
        elem.type = im_sdk::MessageElem::Custom;
        elem.customData = source;
        elems_.append(elem);
        return true;
    }
    elem.type = im_sdk::MessageElem::Image;
    elem.imageUrls[im_sdk::MessageElem::OriginalUrl] = source;
    elem.imageUrls[im_sdk::MessageElem::ThumbUrl] = source;
    elem.imageUrls[im_sdk::MessageElem::LargeUrl] = source;
    // The IM library uploads whatever file this names to the whole group:
    // only a picture of this machine that reads as one is sent.
    const QString path = LocalPicture::pathOf(source);
    if (!LocalPicture::isSendable(path))
        return refuse(tr("图片路径异常"));
    elem.imageUrls[im_sdk::MessageElem::LocalPath] = path;
    elems_.append(elem);
    return true;
}

bool MessageComposer::flush(QString& blockText)
{
    const QString text = blockText.trimmed();
    if (text.isEmpty())
        return true;
    const QString domain = LinkScanner::webDomain();
    for (const LinkScanner::Match& m : LinkScanner::find(text)) {
        if (!LinkScanner::isPlatformLink(text.mid(m.position, m.length), domain))
            return refuse(tr("暂不支持非Velmo链接"));
    }
    im_sdk::MessageElem elem;
    elem.type = im_sdk::MessageElem::Text;
    elem.text = text;
    elems_.append(elem);
    blockText.clear();
    return true;
}
