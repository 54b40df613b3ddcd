/*
 * Fetches a live-room preview card with a GET whose path ends in the percent-encoded room id. The
 * message id goes as a request header and is read back from the reply with sentHeader, so each
 * reply names the message it belongs to. An empty parsed card becomes noCard; any other card,
 * tagged with that message id, goes out through fetchRoomInfoData.
 */
#include "http/room_info_request.h"

#include "http/card_reply.h"
#include "models/message_part.h"
#include "http/picture_source_policy.h"

#include <QJsonObject>
#include <QNetworkReply>
#include <velmoclient/api_manager.h>

RoomInfoRequest::RoomInfoRequest(QObject* parent)
    : ApiRequest(ApiRoomInfo, Method::Get, parent)
{
}

void RoomInfoRequest::setParams(const QString& roomId, const QString& msgId)
{
    this->roomId = roomId;
    addRawHeader(QStringLiteral("msgId"), msgId);
}

// The room id is part of the path; it is percent-encoded so that a crafted
// id cannot reach another endpoint.
QString RoomInfoRequest::path() const
{
    return ApiRequest::path() + QString::fromLatin1(QUrl::toPercentEncoding(roomId));
}

bool RoomInfoRequest::handleResponse2(QNetworkReply* reply)
{
    QVariantMap map = parseCard(replyText(reply));
    if (map.isEmpty()) {
        emit noCard(sentHeader(reply, "msgId"), serviceUnreachable(reply));
        return true;
    }
    map.insert(MessagePart::Key::msgId, sentHeader(reply, "msgId"));
    emit fetchRoomInfoData(map);
    return true;
}

QVariantMap RoomInfoRequest::parseCard(const QByteArray& body)
{
    QJsonObject data;
    if (!CardReply::dataObject(body, data))
        return {};
    // Missing fields read as 0 or empty text; both picture addresses pass through shownAddress
    // before they enter the card.
    return MessagePart::liveRoomCard(
        data.value(QStringLiteral("room_id")).toInt(0), data.value(QStringLiteral("nickname")).toString(),
        PictureSourcePolicy::shownAddress(data.value(QStringLiteral("room_src")).toString()),
        PictureSourcePolicy::shownAddress(data.value(QStringLiteral("AvatarMid")).toString()),
        data.value(QStringLiteral("room_name")).toString());
}
