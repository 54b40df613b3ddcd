/*
 * Gives the platform API requests their domain and path by asking ApiManager about the endpoint,
 * and sends their fields with the method chosen at construction: query items and get() for Get,
 * form fields and post() for Post.
 */
#include "http/api_request.h"

ApiRequest::ApiRequest(ApiIdentity endpoint, Method method, QObject* parent)
    : HttpRequest(parent)
    , endpoint_(endpoint)
    , method_(method)
{
}

QString ApiRequest::domain() const
{
    return ApiManager::getInstance()->getApiDomain(endpoint_);
}

QString ApiRequest::path() const
{
    return ApiManager::getInstance()->getApiPath(endpoint_);
}

void ApiRequest::parseResponse(const QJsonValue&)
{
    // The default reader for requests whose reply carries nothing to read; the reply's data is
    // ignored.
    emit finished(0, 0, QString());
}

void ApiRequest::send(std::initializer_list<Field> fields)
{
    for (const Field& field : fields) {
        if (method_ == Method::Get)
            addQuery(field.first, field.second);
        else
            addPostData(field.first, field.second);
    }
    // Every field is added before the transfer starts, so the request goes out with all of them.
    if (method_ == Method::Get)
        get();
    else
        post();
}
