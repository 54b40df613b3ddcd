#include "paste_preparer.h"

#include "message_composer.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <QUuid>

namespace {

const QString kImageOpening = QStringLiteral("<img src=\"");
const QString kFileImageOpening = QStringLiteral("<img src=\"file:///");
const QString kImageClosing = QStringLiteral("\"/>");

QMimeData* htmlData(const QString& html)
{
    auto* data = new QMimeData;
    data->setHtml(html);
    return data;
}

// Every image source is taken for a file, web addresses included: that is
// how the editor marks pasted pictures, and sending one whose file does not
// exist is then refused.
QMimeData* fromHtml(QString html)
{
    if (html.contains(kFileImageOpening))
        return nullptr;
    html.replace(kImageOpening, kFileImageOpening);
    return htmlData(html);
}

QMimeData* fromImage(const QImage& image)
{
    const QString path = PastePreparer::newImagePath();
    if (!image.save(path, "PNG"))
        return nullptr;
    return htmlData(kImageOpening + QUrl::fromLocalFile(path).toString() + kImageClosing);
}

QMimeData* fromText(const QString& text)
{
    const bool picture = text.endsWith(QLatin1String(".png")) || text.endsWith(QLatin1String(".gif"))
        || text.endsWith(QLatin1String(".jpg"));
    if (!picture || !text.startsWith(QLatin1String("file:///")))
        return nullptr;
    if (!QFileInfo(MessageComposer::localPathOf(text)).isFile())
        return nullptr;
    return htmlData(kImageOpening + text.toHtmlEscaped() + kImageClosing);
}

} // namespace

QString PastePreparer::newImagePath()
{
    return QDir::tempPath() + QLatin1Char('/') + QUuid::createUuid().toString() + QStringLiteral(".png");
}

QMimeData* PastePreparer::prepare(const QMimeData* data)
{
    if (!data)
        return nullptr;
    if (data->hasHtml())
        return fromHtml(data->html());
    if (data->hasImage())
        return fromImage(qvariant_cast<QImage>(data->imageData()));
    if (data->hasText())
        return fromText(data->text());
    return nullptr;
}
