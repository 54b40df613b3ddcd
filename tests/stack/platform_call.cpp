/*
 * Carries one platform request through VelmoHttpRequest: call() fills fields and token, sends, and
 * spins the event loop until handleResponse2 stores the parsed envelope in last.
 */
#include "platform_call.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTest>

bool PlatformCall::handleResponse2(QNetworkReply* reply)
{
    const QJsonObject envelope = QJsonDocument::fromJson(reply->readAll()).object();
    last.answered = true;
    // -1 when the body has no "error" key, for example when it is not JSON at all.
    last.error = envelope.contains("error") ? envelope.value("error").toInt() : -1;
    last.msg = envelope.value("msg").toString();
    last.data = envelope.value("data");
    return true;
}

PlatformCall::Reply PlatformCall::call(bool usePost, const Params& fields, const QString& token)
{
    clear();
    last = Reply{};
    for (const auto& field : fields)
        usePost ? addPostData(field.first, field.second) : addQuery(field.first, field.second);
    if (!token.isEmpty())
        usePost ? addPostData("token", token) : addQuery("token", token);
    usePost ? post() : get();
    // Waits at most 20 s; with no answer the returned Reply keeps answered false and error -1.
    static_cast<void>(QTest::qWaitFor([this] { return last.answered; }, 20000));
    return last;
}
