#include "html_request.h"

#include "picture_source_policy.h"

#include <QNetworkReply>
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

QString HtmlRequest::normaliseAddress(const QString& address)
{
    if (address.contains(QLatin1String("http://")))
        return QString(address).replace(QLatin1String("http"), QLatin1String("https"));
    if (address.contains(QLatin1String("https")))
        return address;
    return QStringLiteral("https://") + address;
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
    QVariantMap map = parseCard(HttpRequest::replyText(reply));
    if (map.isEmpty()) {
        emit noCard(sentHeader(reply, "msgId"));
        return true;
    }
    map.insert(QStringLiteral("msgId"), sentHeader(reply, "msgId"));
    map.insert(QStringLiteral("url"), reply->url().toString());
    emit fetchHtmlData(map);
    return true;
}

QVariantMap HtmlRequest::parseCard(const QByteArray& page)
{
    const QString html = QString::fromUtf8(page);
    const QString title = textBetween(html, QStringLiteral("<title>"), QStringLiteral("</title>"));
    if (title.isEmpty())
        return {};
    const QString description = textBetween(html, QStringLiteral("<meta name=\"description\" content=\""),
                                            QStringLiteral("\""));
    const QString imageTag = textBetween(html, QStringLiteral("<img"), QStringLiteral(">"));
    QVariantMap map;
    map.insert(QStringLiteral("title"), title);
    map.insert(QStringLiteral("desc"), description);
    // The page's first picture, as an address of its own (relative to the
    // page); every reader loads it, so only an https address is kept.
    const QString imageSource = textBetween(imageTag, QStringLiteral("src=\""), QStringLiteral("\""));
    const QString image = imageSource.isEmpty() ? QString() : reply->url().resolved(QUrl(imageSource)).toString();
    map.insert(QStringLiteral("img"), PictureSourcePolicy::shownAddress(image));
    map.insert(QStringLiteral("type"), 4);
    return map;
}
