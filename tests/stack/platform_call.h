#pragma once

#include <velmoclient/api_manager.h>
#include <velmoclient/velmo_http_request.h>

#include <QJsonValue>
#include <QString>

// One platform API endpoint reached the way the chat room reaches it: host
// and path from the environment file, signed by the client library whenever
// a token is given. call() waits for the reply.
class PlatformCall : public VelmoHttpRequest
{
    Q_OBJECT
public:
    struct Reply
    {
        bool answered = false;
        int error = -1;   // the envelope's error, -1 when there was none
        QString msg;
        QJsonValue data;
    };

    explicit PlatformCall(ApiIdentity id, QObject* parent = nullptr) : VelmoHttpRequest(parent), id(id) {}

    QString domain() const override { return ApiManager::getInstance()->getApiDomain(id); }
    QString path() const override { return ApiManager::getInstance()->getApiPath(id); }
    bool handleResponse2(QNetworkReply* reply) override;

    Reply call(bool usePost, const Params& fields, const QString& token = {});

private:
    ApiIdentity id;
    Reply last;
};
