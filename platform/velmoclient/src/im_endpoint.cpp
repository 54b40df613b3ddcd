/*
 * Parses comma-separated IM endpoints written as host:port or [IPv6]:port, and prints them back in
 * that form. Entries are trimmed and empty ones ignored. An entry that fails to parse or repeats
 * an earlier one is appended to rejected when the caller passes a list.
 */
#include "velmoclient/im_endpoint.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {

const char kListSeparator = ',';
const int kMaxPort = 65535;

bool parsePort(const QString& text, quint16& port)
{
    // Digits only: toUInt would also take "+80" or " 80".
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(text).hasMatch())
        return false;
    // Five digits let values up to 99999 reach this range check, so "0" and "70000" are refused
    // here.
    const uint value = text.toUInt();
    if (value < 1 || value > uint(kMaxPort))
        return false;
    port = quint16(value);
    return true;
}

bool isHostName(const QString& host)
{
    // A DNS name or an IPv4 address; nothing a URL or a socket would read
    // as more than a host (no '@', '/', spaces or colons).
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_]([A-Za-z0-9_.-]*[A-Za-z0-9_])?$"));
    return name.match(host).hasMatch();
}

bool parseEntry(const QString& entry, ImEndpoint& endpoint)
{
    QString portText;
    // In the bracketed form ']' must be followed directly by ':' and the inside must parse as
    // IPv6, so "[::1]:80" gives host "::1" and port 80.
    if (entry.startsWith(QLatin1Char('['))) {
        const int close = entry.indexOf(QLatin1Char(']'));
        if (close < 0 || entry.mid(close + 1, 1) != QLatin1String(":"))
            return false;
        endpoint.host = entry.mid(1, close - 1);
        const QHostAddress address(endpoint.host);
        if (address.protocol() != QAbstractSocket::IPv6Protocol)
            return false;
        portText = entry.mid(close + 2);
    } else {
        // The last colon splits host from port, so an unbracketed "::1:80" leaves host "::1",
        // which isHostName refuses.
        const int colon = entry.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return false;
        endpoint.host = entry.left(colon);
        if (!isHostName(endpoint.host))
            return false;
        portText = entry.mid(colon + 1);
    }
    return parsePort(portText, endpoint.port);
}

} // namespace

QString ImEndpoint::toString() const
{
    // After parsing, only an IPv6 host holds a colon, so brackets come back: host "::1" with port
    // 80 prints "[::1]:80".
    const QString shownHost = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shownHost + QLatin1Char(':') + QString::number(port);
}

QList<ImEndpoint> ImEndpoint::parseList(const QString& text, QStringList* rejected)
{
    QList<ImEndpoint> endpoints;
    for (const QString& rawEntry : text.split(QLatin1Char(kListSeparator))) {
        const QString entry = rawEntry.trimmed();
        if (entry.isEmpty())
            continue;
        ImEndpoint endpoint;
        // Duplicates are found by ImEndpoint equality: the first occurrence is kept and later
        // copies are rejected.
        if (!parseEntry(entry, endpoint) || endpoints.contains(endpoint)) {
            if (rejected)
                rejected->append(entry);
            continue;
        }
        endpoints.append(endpoint);
    }
    return endpoints;
}
