/*
 * Asks for a group's black list with a Get carrying the token and group id. It turns each element
 * of the reply's data array into a BlackListEntry and reports them together in one signal.
 */
#include "http/black_list_request.h"

#include "http/picture_source_policy.h"

#include <QJsonArray>
#include <QJsonObject>

BlackListRequest::BlackListRequest(QObject* parent)
    : ApiRequest(ApiBlackList, Method::Get, parent)
{
    // Registered at run time so the list can be carried by queued signal connections.
    qRegisterMetaType<QList<BlackListEntry>>();
}

void BlackListRequest::request(const QString& token, const QString& groupId)
{
    send({{"token", token}, {"groupId", groupId}});
}

void BlackListRequest::parseResponse(const QJsonValue& data)
{
    QList<BlackListEntry> entries;
    // Data that is not an array reads as an empty array, so no entries are built and isList below
    // is false.
    for (const QJsonValue& entry : data.toArray()) {
        const QJsonObject e = entry.toObject();
        BlackListEntry item;
        item.nickName = e.value(QStringLiteral("nickname")).toString();
        item.uid = e.value(QStringLiteral("account")).toString();
        item.avatar = PictureSourcePolicy::shownAddress(e.value(QStringLiteral("icon")).toString());
        // A missing or non-numeric expire reads as 0.
        item.expire = e.value(QStringLiteral("expire")).toInt(0);
        entries.append(item);
    }
    emit blackListResult(entries, data.isArray());
}
