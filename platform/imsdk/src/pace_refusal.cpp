/*
 * Finds the first child of a bounced message's error element that is in the pace namespace and has
 * a known rule tag, and maps it to a library error code with its wait in seconds.
 */
#include "pace_refusal.h"

#include "im_codes.h"
#include "im_session.h"

namespace {

const char kNsPace[] = "urn:velmo:pace:0";

// A missing, non-numeric, negative or too-large attribute reads as 0, so wait='90000' gives 0.
int seconds(const QDomElement& e, const char* name)
{
    bool ok = false;
    const int value = e.attribute(QLatin1String(name)).toInt(&ok);
    // A wait beyond a day is no wait the server would name.
    return ok && value >= 0 && value <= 86400 ? value : 0;
}

} // namespace

using namespace imsdk;

std::optional<PaceRefusal> PaceRefusal::of(const QDomElement& message)
{
    const QDomElement error = childElement(message, "error");
    for (QDomElement e = error.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.namespaceURI() != QLatin1String(kNsPace))
            continue;
        const QString rule = e.tagName();
        PaceRefusal refusal;
        refusal.waitSeconds = seconds(e, "wait");
        if (rule == QLatin1String("slow-mode")) {
            refusal.code = kErrSlowMode;
            refusal.slowModeSeconds = seconds(e, "seconds");
        } else if (rule == QLatin1String("flood")) {
            refusal.code = kErrFloodLimit;
        } else if (rule == QLatin1String("repeated")) {
            refusal.code = kErrRepeatedText;
        } else {
            // An unknown tag in the pace namespace is skipped, so a later known one can still
            // match.
            continue;
        }
        return refusal;
    }
    return std::nullopt;
}
