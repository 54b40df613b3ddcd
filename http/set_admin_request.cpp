/*
 * Posts token, group, member and the role type as decimal text, with no reply handling of its own.
 */
#include "http/set_admin_request.h"

SetAdminRequest::SetAdminRequest(QObject* parent)
    : ApiRequest(ApiSetAdmin, Method::Post, parent)
{
}

void SetAdminRequest::request(const QString& token, const QString& groupId, const QString& uid, int type)
{
    send({{"token", token}, {"groupId", groupId}, {"uid", uid}, {"type", QString::number(type)}});
}
