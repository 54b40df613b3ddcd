/*
 * Turns the raw head of a relay request into a RelayRequestHead. The request line must have
 * exactly three space-separated parts, the last starting with HTTP/1., and the method must be GET
 * or HEAD; anything else becomes a refusal with its status. Each Range header is then passed
 * through acceptedRange, so only a single plain byte range survives.
 */
#include "relay_request_head.h"

#include <QList>
#include <QRegularExpression>

namespace {

RelayRequestHead refused(int status, const QByteArray& reason)
{
    RelayRequestHead head;
    head.refusal = status;
    head.reason = reason;
    return head;
}

} // namespace

QByteArray RelayRequestHead::acceptedRange(const QByteArray& value)
{
    static const QRegularExpression plainRange(QStringLiteral("^bytes=\\d{0,19}-\\d{0,19}$"));
    const QByteArray trimmed = value.trimmed();
    // Every byte is matched: a NUL must not end the text early and let what
    // follows it (a carriage return and a header of its own) through.
    const QString text = QString::fromLatin1(trimmed.constData(), trimmed.size());
    // Both digit runs may be empty, so "bytes=-" would match the pattern and is refused by name;
    // "bytes=-500" and "bytes=100-" both pass.
    if (trimmed == "bytes=-" || !plainRange.match(text).hasMatch())
        return QByteArray();
    return trimmed;
}

RelayRequestHead RelayRequestHead::parse(const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1."))
        return refused(400, "Bad Request");
    const QByteArray& method = requestLine.at(0);
    if (method != "GET" && method != "HEAD")
        return refused(405, "Method Not Allowed");
    RelayRequestHead head;
    head.headOnly = method == "HEAD";
    head.path = requestLine.at(1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        // A later Range line replaces an earlier one, and an unacceptable one clears the range to
        // empty. mid(6) drops the six characters of "range:".
        if (line.toLower().startsWith("range:"))
            head.range = acceptedRange(line.mid(6));
    }
    return head;
}
