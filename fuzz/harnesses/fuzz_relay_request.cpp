// The head of a request to the video relay, as the multimedia backend (or
// anything else on loopback) sends it: only GET and HEAD pass, and only one
// plain byte range is passed on.
#include "fuzz_support.h"

#include <relay_request_head.h>

#include <QRegularExpression>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text = fuzz::bytes(data, size);
    const RelayRequestHead head = RelayRequestHead::parse(text);
    if (head.refusal == 0 && !head.range.isEmpty()) {
        static const QRegularExpression plain(QStringLiteral("^bytes=[0-9]*-[0-9]*$"));
        if (!plain.match(QString::fromLatin1(head.range.constData(), head.range.size())).hasMatch() || head.range.contains('\n')
            || head.range.contains('\r'))
            std::abort(); // nothing but a plain range may reach the origin
    }
    if (head.refusal != 0 && head.refusal != 400 && head.refusal != 405)
        std::abort();
    RelayRequestHead::acceptedRange(text);
    return 0;
}
