/*
 * Turns an XMPP stream error into a BusyRefusal only when it has a resource-constraint or
 * policy-violation condition and its text names a wait of at most a day; anything else yields
 * nothing.
 */
#include "busy_refusal.h"

#include "im_session.h"

#include <QRegularExpression>

namespace {
const char kNsStreams[] = "urn:ietf:params:xml:ns:xmpp-streams";
// A wait beyond a day is no wait a server would name.
const int kMaxSeconds = 86400;
} // namespace

using namespace imsdk;

std::optional<int> BusyRefusal::retryTimeIn(const QString& text)
{
    // Matches "retry in 4 s" or "Retry after 10 seconds" case-insensitively; at most six digits
    // are captured, so the number always fits an int.
    static const QRegularExpression retry(QStringLiteral("\\bretry (?:in|after) (\\d{1,6}) ?s(?:ec(?:ond)?s?)?\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = retry.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int seconds = m.captured(1).toInt();
    // For example, 90000 seconds gives nothing.
    if (seconds > kMaxSeconds)
        return std::nullopt;
    return seconds;
}

std::optional<BusyRefusal> BusyRefusal::of(const QDomElement& streamError)
{
    const bool busy = !childElement(streamError, "resource-constraint", kNsStreams).isNull()
                      || !childElement(streamError, "policy-violation", kNsStreams).isNull();
    if (!busy)
        return std::nullopt;
    const auto seconds = retryTimeIn(childElement(streamError, "text", kNsStreams).text());
    if (!seconds)
        return std::nullopt;
    return BusyRefusal{*seconds};
}
