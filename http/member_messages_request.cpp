/*
 * Fetches one page of a member's group messages and reports it through page(), then finished(0).
 * request() stores the uid so that page() can name the member when the reply arrives, so one
 * object serves one member at a time.
 */
#include "http/member_messages_request.h"

#include <QJsonArray>
#include <QJsonObject>
#include <velmoclient/moderation_api.h>

MemberMessagesRequest::MemberMessagesRequest(QObject* parent)
    : ApiRequest(ApiMemberMessages, Method::Get, parent)
{
}

void MemberMessagesRequest::request(const QString& token, const QString& groupId, const QString& uid,
                                    const QString& before, int count)
{
    uid_ = uid;
    // "0" asks for the newest page.
    send({{"token", token}, {"groupId", groupId}, {"uid", uid}, {"count", QString::number(count)},
          {"before", before.isEmpty() ? QStringLiteral("0") : before}});
}

void MemberMessagesRequest::parseResponse(const QJsonValue& data)
{
    const QJsonObject object = data.toObject();
    QVariantList messages;
    // Each item becomes msgSeq, text and revoked = false. Missing fields read as empty text, and a
    // missing items array gives an empty page.
    for (const QJsonValue& item : object.value(QStringLiteral("items")).toArray())
        messages.append(QVariantMap{{QStringLiteral("msgSeq"), item.toObject().value(QStringLiteral("msgSeq")).toString()},
                                    {QStringLiteral("text"), item.toObject().value(QStringLiteral("text")).toString()},
                                    {QStringLiteral("revoked"), false}});
    emit page(uid_, messages, object.value(QStringLiteral("more")).toBool());
    emit finished(0, 0, QString());
}
