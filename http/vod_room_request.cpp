#include "http/vod_room_request.h"

#include "http/card_reply.h"
#include "models/message_part.h"
#include "http/picture_source_policy.h"

#include <QJsonObject>
#include <QNetworkReply>
#include <velmoclient/api_manager.h>

VODRoomRequest::VODRoomRequest(QObject* parent)
    : ApiRequest(ApiVodRoom, Method::Get, parent)
{
}

// The video id goes twice: as the query the API reads, and as a header that
// comes back with this very reply even when the object is reused meanwhile.
void VODRoomRequest::setParams(const QString& vid, const QString& msgId)
{
    addQuery(QStringLiteral("vid"), vid);
    addRawHeader(QStringLiteral("msgId"), msgId);
    addRawHeader(QStringLiteral("vid"), vid);
}

bool VODRoomRequest::handleResponse2(QNetworkReply* reply)
{
    QVariantMap map = parseCard(replyText(reply));
    if (map.isEmpty()) {
        emit noCard(sentHeader(reply, "msgId"), serviceUnreachable(reply));
        return true;
    }
    map.insert(MessagePart::Key::msgId, sentHeader(reply, "msgId"));
    map.insert(QStringLiteral("vid"), sentHeader(reply, "vid"));
    emit fetchVODRoomInfo(map);
    return true;
}

QVariantMap VODRoomRequest::parseCard(const QByteArray& body)
{
    QJsonObject data;
    if (!CardReply::dataObject(body, data))
        return {};
    return MessagePart::videoCard(
        data.value(QStringLiteral("nickname")).toString(),
        PictureSourcePolicy::shownAddress(data.value(QStringLiteral("video_cover")).toString()),
        data.value(QStringLiteral("video_title")).toString());
}
