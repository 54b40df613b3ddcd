#include "member_messages_request.h"

#include <QJsonArray>
#include <QJsonObject>
#include <velmoclient/moderation_api.h>

MemberMessagesRequest::MemberMessagesRequest(QObject* parent)
    : HttpRequest(parent)
{
}

void MemberMessagesRequest::request(const QString& token, const QString& groupId, const QString& uid,
                                    const QString& before, int count)
{
    uid_ = uid;
    addQuery(QStringLiteral("token"), token);
    addQuery(QStringLiteral("groupId"), groupId);
    addQuery(QStringLiteral("uid"), uid);
    addQuery(QStringLiteral("count"), QString::number(count));
    // "0" asks for the newest page; the reused object replaces the last page's value.
    addQuery(QStringLiteral("before"), before.isEmpty() ? QStringLiteral("0") : before);
    get();
}

QString MemberMessagesRequest::domain() const { return ApiManager::getInstance()->getApiDomain(ApiMemberMessages); }
QString MemberMessagesRequest::path() const { return ApiManager::getInstance()->getApiPath(ApiMemberMessages); }

void MemberMessagesRequest::parseResponse(const QJsonValue& data)
{
    const QJsonObject object = data.toObject();
    QVariantList messages;
    for (const QJsonValue& item : object.value(QStringLiteral("items")).toArray())
        messages.append(QVariantMap{{QStringLiteral("msgSeq"), item.toObject().value(QStringLiteral("msgSeq")).toString()},
                                    {QStringLiteral("text"), item.toObject().value(QStringLiteral("text")).toString()},
                                    {QStringLiteral("revoked"), false}});
    emit page(uid_, messages, object.value(QStringLiteral("more")).toBool());
    emit finished(0, 0, QString());
}
