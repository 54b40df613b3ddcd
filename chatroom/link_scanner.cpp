/*
 * Finds http and https addresses in text with one shared pattern, and tells whether an address's
 * parsed host is a given domain or a subdomain of it. The one-argument check takes that domain
 * from the API manager's current environment.
 */
#include "chatroom/link_scanner.h"

#include <QRegularExpression>
#include <QUrl>
#include <velmoclient/api_manager.h>

namespace {

const QRegularExpression& linkPattern()
{
    // Built once, on first use. The last character class leaves out ".", ",", ";", ":", "?" and
    // "!", so punctuation that ends a sentence stays out of the address.
    static const QRegularExpression pattern(
        QStringLiteral("https?://[-A-Za-z0-9+&@#/%?=~_|!:,.;]+[-A-Za-z0-9+&@#/%=~_|]"));
    return pattern;
}

} // namespace

LinkScanner::Match LinkScanner::findNext(const QString& text, int from)
{
    const QRegularExpressionMatch m = linkPattern().match(text, from);
    if (!m.hasMatch())
        return {};
    return {m.capturedStart(), m.capturedLength()};
}

QVector<LinkScanner::Match> LinkScanner::find(const QString& text, int from)
{
    QVector<Match> matches;
    // Each match is at least nine characters long, so every search starts past the last match and
    // the loop ends.
    for (Match m = findNext(text, from); m.length > 0; m = findNext(text, m.position + m.length))
        matches.append(m);
    return matches;
}

bool LinkScanner::isPlatformLink(const QString& link, const QString& domain)
{
    if (domain.isEmpty())
        return false;
    // The parser, not a text search, decides the host: user info before an
    // "@", ports and paths must not pass for the host.
    const QString host = QUrl(link, QUrl::StrictMode).host(QUrl::FullyDecoded);
    if (host.isEmpty())
        return false;
    const QString wanted = domain.toLower();
    // With domain "example.com", "a.example.com" passes, but "badexample.com" and
    // "example.com.evil" fail.
    return host == wanted || host.endsWith(QLatin1Char('.') + wanted);
}

bool LinkScanner::isPlatformLink(const QString& link)
{
    return isPlatformLink(link, webDomain());
}

QString LinkScanner::webDomain()
{
    return ApiManager::getInstance()->environment().webDomain;
}
