/*
 * Posts the mute form: token, group, member, the duration text exactly as given and isGlobe as
 * decimal text, with no reply handling of its own.
 */
#include "http/set_black_request.h"

SetBlackRequest::SetBlackRequest(QObject* parent)
    : ApiRequest(ApiSetBlack, Method::Post, parent)
{
}

void SetBlackRequest::request(const QString& token, const QString& groupId, const QString& uid,
                              const QString& duration, int isGlobe)
{
    send({{"token", token}, {"groupId", groupId}, {"uid", uid}, {"duration", duration},
          {"isGlobe", QString::number(isGlobe)}});
}
