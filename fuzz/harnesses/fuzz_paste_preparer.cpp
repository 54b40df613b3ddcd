// What another application puts on the clipboard: HTML (first part of the
// input), plain text (second part) and addresses (third part, one a line),
// prepared for pasting and then composed into a message as the input area
// would.
#include "fuzz_support.h"

#include "emoticon/face_image_parser.h"
#include "chatroom/message_composer.h"
#include "chatroom/paste_preparer.h"

#include <QMimeData>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QUrl>

#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureGuiApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir scratch;
    static FaceImageParser faces(scratch.filePath(QStringLiteral("config.ini")), nullptr);
    const QList<QByteArray> input = fuzz::parts(data, size, 3);
    QMimeData clipboard;
    if (!input.at(0).isEmpty())
        clipboard.setHtml(QString::fromUtf8(input.at(0)));
    if (!input.at(1).isEmpty())
        clipboard.setText(QString::fromUtf8(input.at(1)));
    QList<QUrl> urls;
    for (const QByteArray& line : input.at(2).split('\n')) {
        if (!line.isEmpty())
            urls.append(QUrl(QString::fromUtf8(line)));
    }
    if (!urls.isEmpty())
        clipboard.setUrls(urls);

    const std::unique_ptr<QMimeData> prepared(PastePreparer::prepare(&clipboard));
    const QMimeData* pasted = prepared ? prepared.get() : &clipboard;
    QTextDocument document;
    if (pasted->hasHtml())
        document.setHtml(pasted->html());
    else
        document.setPlainText(pasted->text());
    MessageComposer composer(&faces);
    composer.compose(document);
    return 0;
}
