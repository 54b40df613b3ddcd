// Preview cards scraped from arbitrary web pages: title, description and
// first image; the address normalisation and the notices' linkifier.
#include "fuzz_support.h"

#include "http/base_info_request.h"
#include "http/html_request.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray page = fuzz::bytes(data, size);
    const QVariantMap card = HtmlRequest::parseCard(page, QUrl(QStringLiteral("https://pages.example/a/b.html")));
    if (!card.isEmpty() && card.value(QStringLiteral("title")).toString().isEmpty())
        std::abort(); // a card always has a title
    const QString text = QString::fromUtf8(page.left(4096));
    const QString address = HtmlRequest::normaliseAddress(text);
    if (!address.startsWith(QLatin1String("https://")))
        std::abort(); // cards are only ever fetched over https
    HtmlRequest::decodeEntities(text);
    BaseInfoRequest::linkify(text);
    return 0;
}
