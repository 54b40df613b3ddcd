#include "http/html_request.h"

#include "models/message_part.h"
#include "http/picture_source_policy.h"

#include <QHash>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrl>

HtmlRequest::HtmlRequest(QObject* parent)
    : HttpRequest(parent)
{
    setTrustSystemCertificates(true);
    setMaxReplyBytes(2 * 1024 * 1024);
}

void HtmlRequest::request(const QString& address, const QString& msgId)
{
    url = normaliseAddress(address);
    addRawHeader(QStringLiteral("msgId"), msgId);
    get();
}

// Only the scheme changes: "http" elsewhere in the address (a path like
// "/http-guide", a query naming https) is part of what the link names.
QString HtmlRequest::normaliseAddress(const QString& address)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    const QRegularExpressionMatch match = scheme.match(address);
    const QString rest = match.hasMatch() ? address.mid(match.capturedLength()) : address;
    return QStringLiteral("https://") + rest;
}

// Titles and descriptions are text: the few entities pages write in them
// are read back to the characters they stand for.
QString HtmlRequest::decodeEntities(const QString& text)
{
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9A-Fa-f]{1,6}|[A-Za-z]+);"));
    static const QHash<QString, QString> named{{QStringLiteral("amp"), QStringLiteral("&")},
                                               {QStringLiteral("lt"), QStringLiteral("<")},
                                               {QStringLiteral("gt"), QStringLiteral(">")},
                                               {QStringLiteral("quot"), QStringLiteral("\"")},
                                               {QStringLiteral("apos"), QStringLiteral("'")},
                                               {QStringLiteral("nbsp"), QString(QChar(0xA0))}};
    QString out;
    int from = 0;
    QRegularExpressionMatchIterator it = entity.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.midRef(from, m.capturedStart() - from);
        from = m.capturedEnd();
        const QString name = m.captured(1);
        if (!name.startsWith(QLatin1Char('#'))) {
            out += named.value(name, m.captured());
            continue;
        }
        bool ok = false;
        const bool hex = name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X'));
        const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
        // Nothing, surrogates and beyond Unicode stand for no character.
        if (!ok || code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            out += m.captured();
        else
            out += QString::fromUcs4(&code, 1);
    }
    out += text.midRef(from);
    return out;
}

QString HtmlRequest::domain() const { return url; }
QString HtmlRequest::path() const { return QString(); }

QString HtmlRequest::textBetween(const QString& text, const QString& start, const QString& end)
{
    const int s = text.indexOf(start);
    if (s < 0)
        return QString();
    const int b = s + start.size();
    const int e = text.indexOf(end, b);
    return e < 0 ? QString() : text.mid(b, e - b);
}

// Whatever arrived is scanned, error page or not: no title, no card.
bool HtmlRequest::handleResponse2(QNetworkReply* reply)
{
    QVariantMap map = parseCard(HttpRequest::replyText(reply), reply->url());
    if (map.isEmpty()) {
        emit noCard(sentHeader(reply, "msgId"), serviceUnreachable(reply));
        return true;
    }
    map.insert(MessagePart::Key::msgId, sentHeader(reply, "msgId"));
    map.insert(QStringLiteral("url"), reply->url().toString());
    emit fetchHtmlData(map);
    return true;
}

QVariantMap HtmlRequest::parseCard(const QByteArray& page, const QUrl& pageUrl)
{
    const QString html = QString::fromUtf8(page);
    const QString title = textBetween(html, QStringLiteral("<title>"), QStringLiteral("</title>"));
    if (title.isEmpty())
        return {};
    const QString description = textBetween(html, QStringLiteral("<meta name=\"description\" content=\""),
                                            QStringLiteral("\""));
    const QString imageTag = textBetween(html, QStringLiteral("<img"), QStringLiteral(">"));
    // The page's first picture, as an address of its own (relative to the
    // page); every reader loads it, so only an https address is kept.
    const QString imageSource = textBetween(imageTag, QStringLiteral("src=\""), QStringLiteral("\""));
    const QString image =
        imageSource.isEmpty() ? QString() : pageUrl.resolved(QUrl(decodeEntities(imageSource))).toString();
    return MessagePart::webCard(decodeEntities(title), decodeEntities(description),
                                PictureSourcePolicy::shownAddress(image));
}
