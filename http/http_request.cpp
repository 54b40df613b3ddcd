/*
 * Turns a finished network reply into either one finished() report or a call to parseResponse(). A
 * transport error is logged and reported as type 1; otherwise handleEnvelope checks that the body
 * is JSON, then that it is an object, then its error field, before passing data on. The static
 * helpers only read the reply, so subclasses can use them in their own handlers.
 */
#include "http/http_request.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <strictjson/strict_json.h>
#include <velmoclient/redact_secrets.h>
#include <vllog2/vllog2.h>

HttpRequest::HttpRequest(QObject* parent)
    : VelmoHttpRequest(parent)
{
}

QString HttpRequest::sentHeader(QNetworkReply* reply, const char* name)
{
    return QString::fromUtf8(reply->request().rawHeader(name));
}

QByteArray HttpRequest::replyText(QNetworkReply* reply)
{
    // A closed reply is not read, so an aborted transfer yields an empty body.
    return reply->isOpen() ? reply->readAll() : QByteArray();
}

bool HttpRequest::serviceUnreachable(QNetworkReply* reply)
{
    // A timeout (OperationCanceledError) and other HTTP error statuses fall to the default and
    // give false.
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ServiceUnavailableError:
        return true;
    default:
        return false;
    }
}

// URLs carry the token and replies may carry signatures, so both are masked
// before they reach the log.
bool HttpRequest::handleResponse2(QNetworkReply* reply)
{
    const QString url = reply->url().toString();
    const QByteArray body = replyText(reply);
    // On a transport error the envelope is never parsed; the error string may contain the URL, so
    // it is masked as well.
    if (reply->error() != QNetworkReply::NoError) {
        VLOG_ERROR("http") << "url: " << redactSecrets(url);
        VLOG_ERROR("http") << "error: " << redactSecrets(reply->errorString());
        emit finished(1, reply->error(), reply->errorString());
        return true;
    }
    handleEnvelope(body, url);
    return true;
}

void HttpRequest::handleEnvelope(const QByteArray& body, const QString& url)
{
    QJsonParseError parseError;
    QJsonDocument doc;
    if (!StrictJson::parse(body, doc, &parseError)) {
        emit finished(2, parseError.error, parseError.errorString());
        return;
    }
    if (!doc.isObject()) {
        emit finished(3, -100, QStringLiteral("json not object"));
        return;
    }
    const QJsonObject envelope = doc.object();
    // A missing or non-numeric error field becomes -101, so it is reported as a failure and not as
    // success: {"data":1} gives finished(3, -101, "1").
    const int error = envelope.value(QStringLiteral("error")).toInt(-101);
    if (error != 0) {
        VLOG_ERROR("http") << "url: " << redactSecrets(url);
        VLOG_ERROR("http") << "reply: " << redactSecrets(QString::fromUtf8(body));
        QString message = envelope.value(QStringLiteral("msg")).toVariant().toString();
        // When msg is absent or empty, the text of data stands in as the message.
        if (message.isEmpty())
            message = envelope.value(QStringLiteral("data")).toVariant().toString();
        emit finished(3, error, message);
        return;
    }
    if (!envelope.contains(QStringLiteral("data"))) {
        emit finished(3, -102, QStringLiteral("no data"));
        return;
    }
    // Success is left to parseResponse; the subclasses shown emit finished(0, 0, ...) there.
    parseResponse(envelope.value(QStringLiteral("data")));
}
