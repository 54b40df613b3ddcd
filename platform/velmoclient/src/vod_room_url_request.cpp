/*
 * Asks the video stream API for a video's play addresses by posting the token and vid as form
 * fields. A successful answer becomes one streamFetched signal carrying the stream, high and super
 * addresses.
 */
#include "velmoclient/vod_room_url_request.h"

#include "velmoclient/api_manager.h"
#include "velmoclient/redact_secrets.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <strictjson/strict_json.h>
#include <vllog2/vllog2.h>

VODRoomURLRequest::VODRoomURLRequest(QObject* parent)
    : VelmoHttpRequest(parent)
{
}

void VODRoomURLRequest::setParams(const QString& vid, const QString& token)
{
    // addPostData sets values by key, so calling this again replaces both fields instead of adding
    // duplicates; the token field is also what gets the request signed.
    addPostData(QStringLiteral("token"), token);
    addPostData(QStringLiteral("vid"), vid);
}

QString VODRoomURLRequest::domain() const { return ApiManager::getInstance()->getApiDomain(ApiVodStream); }
QString VODRoomURLRequest::path() const { return ApiManager::getInstance()->getApiPath(ApiVodStream); }

// A video without addresses simply cannot play; the player shows that, so a
// failure is only logged.
void VODRoomURLRequest::handleResponse(QByteArray& body, QNetworkReply* reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        VLOG_WARNING("http") << "video streams: " << redactSecrets(reply->url().toString()) << ": "
                             << reply->errorString();
        return;
    }
    QJsonObject envelope;
    const bool clean = StrictJson::parseObject(body, envelope);
    const QJsonValue data = envelope.value(QStringLiteral("data"));
    // A missing or non-integer error field reads as -101, so only an explicit 0 passes; malformed
    // JSON or a data value that is not an object is refused too.
    if (!clean || envelope.value(QStringLiteral("error")).toInt(-101) != 0 || !data.isObject()) {
        VLOG_WARNING("http") << "video streams refused: " << redactSecrets(QString::fromUtf8(body));
        return;
    }
    const QJsonObject streams = data.toObject();
    // A field absent from data arrives as an empty string.
    emit streamFetched(streams.value(QStringLiteral("stream")).toString(),
                       streams.value(QStringLiteral("high")).toString(),
                       streams.value(QStringLiteral("super")).toString());
}
