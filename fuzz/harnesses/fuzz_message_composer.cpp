// The input area's document, from rich text as the editor holds it, turned
// into the elements of one message under the sending rules.
#include "fuzz_support.h"

#include "emoticon/face_image_parser.h"
#include "chatroom/message_composer.h"

#include <QTemporaryDir>
#include <QTextDocument>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureGuiApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir scratch;
    static FaceImageParser faces(scratch.filePath(QStringLiteral("config.ini")), nullptr);
    QTextDocument document;
    document.setHtml(QString::fromUtf8(fuzz::bytes(data, size)));
    MessageComposer composer(&faces);
    const bool accepted = composer.compose(document);
    if (accepted == composer.elems().isEmpty() || composer.imageCount() > MessageComposer::kMaxPictures + 1)
        std::abort(); // a refusal empties the message; a message is never empty
    if (!accepted && composer.error().isEmpty())
        std::abort(); // every refusal says why
    MessageComposer::localPathOf(document.toPlainText());
    return 0;
}
