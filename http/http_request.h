#pragma once

#include <velmoclient/velmo_http_request.h>

// A platform API request with the envelope {"error", "msg", "data"}.
// finished(errorType, code, message): 0 success, 1 transport (code: the
// network error), 2 not JSON (code: the parser's), 3 API (code: "error", or
// -100 not an object, -101 no numeric "error", -102 no "data").
class HttpRequest : public VelmoHttpRequest {
    Q_OBJECT
public:
    explicit HttpRequest(QObject* parent = nullptr);

    QString domain() const override = 0;
    QString path() const override = 0;
    bool handleResponse2(QNetworkReply* reply) override;
    // Reads the reply text of a transfer that succeeded (`url` for the log)
    // and reports it through finished() or parseResponse().
    void handleEnvelope(const QByteArray& body, const QString& url);

    // A raw header of the request this reply answers: per-call values of a
    // reused object come back this way, whatever was sent after it.
    static QString sentHeader(QNetworkReply* reply, const char* name);
    // The whole reply text; empty for a reply that was aborted.
    static QByteArray replyText(QNetworkReply* reply);
    // The service could not be reached or went away before answering (it
    // restarts, say): asking again a little later may well succeed. A
    // refusal, a reply that does not parse or a transfer that timed out or
    // was cut short is not such a failure.
    static bool serviceUnreachable(QNetworkReply* reply);
    // The service answered "busy" (HTTP 503) and named when to come back in
    // whole seconds (Retry-After, capped at ten minutes); -1 otherwise.
    static int retryAfterSeconds(QNetworkReply* reply);

signals:
    void finished(int errorType, int code, QString message);
};
