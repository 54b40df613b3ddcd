/*
 * Measures how far the server's clock is from the local one and shares that offset process-wide.
 * asyncRequest sends one GET to the environment's server-time endpoint, using the environment's CA
 * when it names one. onReply parses the reply, stores the offset in atomics that the static
 * accessors read from any thread, and emits finished(true). Every failure logs a warning and emits
 * finished(false), leaving any earlier offset in place. Failures found before sending go through
 * failLater, so finished is not emitted inside asyncRequest itself.
 */
#include "clientbase/server_time_manager.h"

#include <strictjson/strict_json.h>
#include <velmoclient/api_manager.h>
#include <vllog2/vllog2.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>
#include <atomic>

namespace {

// Transfer timeout: a stalled request is aborted after 10 s and reaches onReply as a network
// error.
const int kTimeoutMs = 10000;

// These are process-wide, so every instance and the static accessors see one offset. hasOffset is
// stored after the offset, so a reader that sees it true also sees that offset.
std::atomic<qint64> g_offsetMs{0};
std::atomic<bool> g_hasOffset{false};

// Reads {"error":0,"msg":"","data":{"serverTime":<ms>}}; false for any other shape.
bool parseServerTime(const QByteArray& body, qint64* serverMs, QString* why)
{
    QJsonObject envelope;
    QString notClean;
    if (!StrictJson::parseObject(body, envelope, &notClean)) {
        *why = QStringLiteral("reply is not a clean JSON object: ") + notClean;
        return false;
    }
    const QJsonValue error = envelope.value(QStringLiteral("error"));
    if (!error.isDouble() || error.toInt(-1) != 0) {
        *why = QStringLiteral("API error %1: %2")
                   .arg(error.toVariant().toString(), envelope.value(QStringLiteral("msg")).toString());
        return false;
    }
    const QJsonValue time = envelope.value(QStringLiteral("data")).toObject().value(QStringLiteral("serverTime"));
    // Beyond qint64 the conversion is undefined, and no clock reads so far anyway.
    const double ms = time.toDouble();
    // The negated range check also rejects NaN. A missing key gives a non-number and fails
    // isDouble.
    if (!time.isDouble() || !(ms > 0 && ms < 9223372036854775808.0)) {
        *why = QStringLiteral("reply carries no serverTime");
        return false;
    }
    *serverMs = static_cast<qint64>(ms);
    return true;
}

} // namespace

ServerTimeManager::ServerTimeManager(QObject* parent)
    : QObject(parent), network_(new QNetworkAccessManager(this))
{
}

ServerTimeManager::~ServerTimeManager() = default;

qint64 ServerTimeManager::offsetMs()
{
    return g_offsetMs;
}

bool ServerTimeManager::hasOffset()
{
    return g_hasOffset;
}

qint64 ServerTimeManager::serverNowMs()
{
    // Until a fetch succeeds the offset is 0, so this is just the local clock.
    return QDateTime::currentMSecsSinceEpoch() + g_offsetMs;
}

void ServerTimeManager::asyncRequest()
{
    const ApiManager* api = ApiManager::getInstance();
    const QUrl url(api->getApiDomain(ApiServerTime) + api->getApiPath(ApiServerTime));
    if (!url.isValid() || url.host().isEmpty()) {
        failLater(QStringLiteral("no server time endpoint in the environment"));
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    if (url.scheme() == QLatin1String("https") && !applyEnvironmentCa(request))
        return;
    const qint64 sentAt = QDateTime::currentMSecsSinceEpoch();
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, sentAt]() { onReply(reply, sentAt); });
}

// Only the environment's own CA is trusted when it names one; a CA that
// cannot be read fails the request rather than falling back to the system's.
bool ServerTimeManager::applyEnvironmentCa(QNetworkRequest& request)
{
    const ApiManager* api = ApiManager::getInstance();
    if (api->environment().caCertificate.isEmpty())
        return true;
    const QList<QSslCertificate> cas = api->caCertificates();
    if (cas.isEmpty()) {
        failLater(QStringLiteral("environment CA cannot be read"));
        return false;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(cas);
    request.setSslConfiguration(tls);
    return true;
}

void ServerTimeManager::onReply(QNetworkReply* reply, qint64 sentAt)
{
    // deleteLater keeps the reply readable for the rest of this method.
    reply->deleteLater();
    const qint64 receivedAt = QDateTime::currentMSecsSinceEpoch();
    if (reply->error() != QNetworkReply::NoError) {
        fail(QStringLiteral("request failed: ") + reply->errorString());
        return;
    }
    qint64 serverMs = 0;
    QString why;
    if (!parseServerTime(reply->readAll(), &serverMs, &why)) {
        fail(why);
        return;
    }
    // The server read its clock somewhere during the round trip; its middle
    // is the best local estimate of that moment.
    g_offsetMs = serverMs - (sentAt + receivedAt) / 2;
    g_hasOffset = true;
    VLOG_INFO("time") << "server time offset " << static_cast<long long>(g_offsetMs) << " ms";
    emit finished(true);
}

void ServerTimeManager::fail(const QString& why)
{
    VLOG_WARNING("time") << "server time fetch failed: " << why;
    emit finished(false);
}

void ServerTimeManager::failLater(const QString& why)
{
    // The zero-delay timer reports on the next event-loop turn, and the report is dropped if this
    // object is destroyed first.
    QTimer::singleShot(0, this, [this, why]() { fail(why); });
}
