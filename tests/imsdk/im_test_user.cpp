/*
 * Test user around one ImClient. The constructor routes every listener into member lists, such as
 * messages, revokes, tips and network statuses, which tests then inspect. Each request method goes
 * through wait, which turns the library's asynchronous completion into a blocking Result. A
 * nonzero return from the request call itself is taken as an immediate refusal. loggedIn and
 * member chain login and then join, and give null with a warning on the first refusal.
 * waitForMessage polls the collected messages, so it only sees what the listeners have already
 * appended.
 */
#include "im_test_user.h"

#include "ejabberd_fixture.h"

#include <velmoclient/api_manager.h>

#include <QJsonDocument>
#include <QTest>

// An invalid or non-object reply parses to a null document, which yields an empty object.
QJsonObject ImTestUser::Result::object() const
{
    return QJsonDocument::fromJson(json).object();
}

// The same parsing, for replies that are arrays; anything else gives an empty array.
QJsonArray ImTestUser::Result::array() const
{
    return QJsonDocument::fromJson(json).array();
}

// The environment variable is set before loading, and the load runs only if the file was written;
// either failure returns false.
bool ImTestUser::useServer(const EjabberdFixture& server, const QString& path, quint64 appId)
{
    if (!server.writeEnvironmentFile(path, appId))
        return false;
    qputenv("VELMO_ENVIRONMENTS", path.toUtf8());
    return ApiManager::getInstance()->loadFile(path);
}

ImTestUser::ImTestUser(quint64 appId, const QString& dataDir)
{
    // Config and log paths sit under dataDir, so users given different directories keep separate
    // files.
    client.init(appId, QJsonDocument(QJsonObject{{"sdk_config_config_file_path", dataDir + "/config"},
                                                 {"sdk_config_log_file_path", dataDir + "/log"}})
                           .toJson(QJsonDocument::Compact));
    client.setNewMessageListener([this](const QByteArray& json) {
        for (const QJsonValue& v : QJsonDocument::fromJson(json).array())
            messages.append(v.toObject());
    });
    client.setRevokeListener([this](const QByteArray& json) {
        for (const QJsonValue& v : QJsonDocument::fromJson(json).array())
            revokes.append(v.toObject());
    });
    client.setGroupTipsListener([this](const QByteArray& json) {
        for (const QJsonValue& v : QJsonDocument::fromJson(json).array())
            tips.append(v.toObject());
    });
    // Status and code are appended together, so the same index in networkStatuses and networkCodes
    // belongs to one event.
    client.setNetworkListener([this](int status, int code, const QString&) {
        networkStatuses.append(status);
        networkCodes.append(code);
        if (onNetworkStatus)
            onNetworkStatus(status);
    });
    client.setKickedOfflineListener([this] { ++kickedCount; });
}

// The result lives on the heap because a completion that comes after a timeout still writes into
// it. When the request call returns nonzero, the Result carries that code with answered left
// false. On timeout, answered stays false and code keeps its default.
ImTestUser::Result ImTestUser::wait(const std::function<int(ImClient::Completion)>& request, int timeoutMs)
{
    auto result = std::make_shared<Result>();
    bool returned = false;
    syncReturn = request([result, &returned](int code, const QString& desc, const QByteArray& json) {
        // Completions must never run inside the request call itself.
        if (!returned)
            qFatal("completion called synchronously");
        result->answered = true;
        result->code = code;
        result->desc = desc;
        result->json = json;
    });
    // From here on, any completion counts as asynchronous; one that ran before this line hit the
    // qFatal above.
    returned = true;
    if (syncReturn != 0) {
        result->code = syncReturn;
        return *result;
    }
    // The timeout is not reported here; callers tell it apart from an answer by answered.
    static_cast<void>(QTest::qWaitFor([&] { return result->answered; }, timeoutMs));
    return *result;
}

ImTestUser::Result ImTestUser::login(const QString& userId, const QString& sig)
{
    return wait([&](ImClient::Completion done) { return client.login(userId, sig, done); });
}

std::unique_ptr<ImTestUser> ImTestUser::loggedIn(quint64 appId, const QString& dataDir, const QString& userId,
                                                 const QString& sig)
{
    auto u = std::make_unique<ImTestUser>(appId, dataDir);
    // The request timeout is set before the first request, so it also bounds the login.
    u->client.setRequestTimeoutMs(8000);
    const Result r = u->login(userId, sig);
    if (r.code != 0) {
        qWarning("login of %s failed: %d %s", qPrintable(userId), r.code, qPrintable(r.desc));
        return nullptr;
    }
    return u;
}

std::unique_ptr<ImTestUser> ImTestUser::member(quint64 appId, const QString& dataDir, const QString& userId,
                                               const QString& sig, const QString& groupId)
{
    auto u = loggedIn(appId, dataDir, userId, sig);
    if (!u)
        return nullptr;
    // Only reached once the login answered 0.
    const Result r = u->join(groupId);
    if (r.code != 0) {
        qWarning("%s could not join %s: %d %s", qPrintable(userId), qPrintable(groupId), r.code, qPrintable(r.desc));
        return nullptr;
    }
    return u;
}

ImTestUser::Result ImTestUser::join(const QString& groupId)
{
    return wait([&](ImClient::Completion done) { return client.joinGroup(groupId, "hello", done); });
}

ImTestUser::Result ImTestUser::send(const QString& groupId, const QJsonObject& message)
{
    const QByteArray json = QJsonDocument(message).toJson(QJsonDocument::Compact);
    return wait([&](ImClient::Completion done) { return client.sendMessage(groupId, 2, json, done); });
}

ImTestUser::Result ImTestUser::sendText(const QString& groupId, const QString& text)
{
    return send(groupId, {{"message_elem_array", QJsonArray{QJsonObject{{"elem_type", 0}, {"text_elem_content", text}}}}});
}

ImTestUser::Result ImTestUser::history(const QString& groupId, int count, const QJsonObject& lastMsg)
{
    QJsonObject param{{"msg_getmsglist_param_count", count},
                      {"msg_getmsglist_param_is_remble", true},
                      {"msg_getmsglist_param_is_forward", false}};
    // An empty lastMsg leaves the anchor out of the request.
    if (!lastMsg.isEmpty())
        param.insert("msg_getmsglist_param_last_msg", lastMsg);
    const QByteArray json = QJsonDocument(param).toJson(QJsonDocument::Compact);
    return wait([&](ImClient::Completion done) { return client.getMessages(groupId, 2, json, done); });
}

ImTestUser::Result ImTestUser::bySeq(const QString& groupId, quint64 seq, int count)
{
    const QJsonObject param{{"msg_getmsglist_param_count", count},
                            {"msg_getmsglist_param_is_remble", true},
                            {"msg_getmsglist_param_is_forward", false},
                            {"msg_getmsglist_param_last_msg_seq", double(seq)}};
    const QByteArray json = QJsonDocument(param).toJson(QJsonDocument::Compact);
    return wait([&](ImClient::Completion done) { return client.getMessages(groupId, 2, json, done); });
}

ImTestUser::Result ImTestUser::revoke(const QString& groupId, const QJsonObject& message)
{
    const QByteArray json = QJsonDocument(message).toJson(QJsonDocument::Compact);
    return wait([&](ImClient::Completion done) { return client.revokeMessage(groupId, 2, json, done); });
}

QJsonObject ImTestUser::waitForMessage(const std::function<bool(const QJsonObject&)>& match, int timeoutMs)
{
    QJsonObject found;
    static_cast<void>(QTest::qWaitFor([&] {
        // Rescans every message collected so far on each poll and takes the first match in arrival
        // order. An empty object means no match before the timeout.
        for (const QJsonObject& m : qAsConst(messages)) {
            if (match(m)) {
                found = m;
                return true;
            }
        }
        return false;
    }, timeoutMs));
    return found;
}

QJsonObject ImTestUser::waitForText(const QString& text, int timeoutMs)
{
    return waitForMessage([&](const QJsonObject& m) {
        // Only the first element's text is compared, so a message whose text sits in a later
        // element never matches.
        return m.value("message_elem_array").toArray().at(0).toObject().value("text_elem_content").toString() == text;
    }, timeoutMs);
}
