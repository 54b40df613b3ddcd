#pragma once

#include "http/http_request.h"

#include <QVariantMap>

// Preview card of an arbitrary web page: its title, description and first
// image, picked from the HTML. Silent when the page gives no title.
class HtmlRequest : public HttpRequest {
    Q_OBJECT
public:
    explicit HtmlRequest(QObject* parent = nullptr);

    void request(const QString& url, const QString& msgId);

    QString domain() const override;
    QString path() const override;
    bool handleResponse2(QNetworkReply* reply) override;

    // The text between the first `start` and the next `end` after it; empty
    // when either is missing. Case-sensitive.
    static QString textBetween(const QString& text, const QString& start, const QString& end);
    // Links are always fetched over https: the scheme becomes https (or is
    // added), the rest of the address stays as it is.
    static QString normaliseAddress(const QString& address);
    // The card of a page fetched from `pageUrl`: title, description, first
    // image (resolved against the page); empty when the page has no title.
    static QVariantMap parseCard(const QByteArray& html, const QUrl& pageUrl);
    // Character references and the common named entities read as text.
    static QString decodeEntities(const QString& text);

    QString url;

signals:
    // The reply gave no card (refused, not understood, or no answer at all),
    // for the message that asked; `unreachable` when the service was not
    // reached at all (HttpRequest::serviceUnreachable), so that asking
    // again later may bring it.
    void noCard(QString msgId, bool unreachable);
    void fetchHtmlData(QVariantMap data);
};
