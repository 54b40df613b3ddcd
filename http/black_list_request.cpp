#include "black_list_request.h"

#include "picture_source_policy.h"

#include <QJsonArray>
#include <QJsonObject>
#include <member_model.h>
#include <velmoclient/api_manager.h>

BlackListRequest::BlackListRequest(QObject* parent)
    : HttpRequest(parent)
    , model(new MemberModel(this))
{
}

void BlackListRequest::request(const QString& token, const QString& groupId)
{
    addQuery(QStringLiteral("token"), token);
    addQuery(QStringLiteral("groupId"), groupId);
    get();
}

QString BlackListRequest::domain() const { return ApiManager::getInstance()->getApiDomain(ApiBlackList); }
QString BlackListRequest::path() const { return ApiManager::getInstance()->getApiPath(ApiBlackList); }

// Only an array replaces the rows; anything else leaves the last list shown.
void BlackListRequest::parseResponse(const QJsonValue& data)
{
    if (data.isArray()) {
        model->clearMembers();
        const QJsonArray entries = data.toArray();
        for (const QJsonValue& entry : entries) {
            const QJsonObject e = entry.toObject();
            MemberItem item;
            item.nickName = e.value(QStringLiteral("nickname")).toString();
            item.uid = e.value(QStringLiteral("account")).toString();
            item.avatar = PictureSourcePolicy::shownAddress(e.value(QStringLiteral("icon")).toString());
            item.expire = e.value(QStringLiteral("expire")).toInt(0);
            model->appendMember(item);
        }
    }
    emit blackListResult(model);
}
