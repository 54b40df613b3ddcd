// Links in message text: the scanner's matches (in order, inside the text,
// never overlapping), the platform-domain check on each, and the classifier
// that gives a platform link its preview card.
#include "fuzz_support.h"

#include "chatroom/link_classifier.h"
#include "chatroom/link_scanner.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const LinkClassifier classifier(QStringLiteral("https://live.velmo.test:8443"),
                                           QStringLiteral("video.velmo.test"));
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    int end = 0;
    for (const LinkScanner::Match& m : LinkScanner::find(text)) {
        if (m.position < end || m.length <= 0 || m.position + m.length > text.size())
            std::abort();
        end = m.position + m.length;
        const QString link = text.mid(m.position, m.length);
        if (LinkScanner::isPlatformLink(link, QStringLiteral("velmo.test"))) {
            const LinkClassifier::Result r = classifier.classify(link);
            if (r.kind != LinkKind::WebPage && (r.id.isEmpty() || !link.endsWith(r.id)))
                std::abort(); // a room or a video names its id at the end
        }
    }
    classifier.classify(text);
    LinkScanner::isPlatformLink(text, QStringLiteral("velmo.test"));
    return 0;
}
