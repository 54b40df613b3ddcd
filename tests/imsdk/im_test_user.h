#pragma once

#include "im_client.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class EjabberdFixture;

// One IM user for the tests: an ImClient that records every listener event,
// with blocking wrappers around the asynchronous requests.
class ImTestUser : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        bool answered = false;
        int code = -1;
        QString desc;
        QByteArray json;
        QJsonObject object() const;
        QJsonArray array() const;
    };

    explicit ImTestUser(quint64 appId, const QString& dataDir);

    // Points the library at `server` for application appId: an environment
    // file written at `path`, named in $VELMO_ENVIRONMENTS and loaded.
    static bool useServer(const EjabberdFixture& server, const QString& path, quint64 appId);

    // A user with an 8 s request time-out, logged in as userId with `sig`;
    // null (and a warning naming the refusal) when the login fails.
    static std::unique_ptr<ImTestUser> loggedIn(quint64 appId, const QString& dataDir, const QString& userId,
                                                const QString& sig);
    // The same, and joined to groupId; null (and a warning naming the
    // refusal) when the login or the join fails.
    static std::unique_ptr<ImTestUser> member(quint64 appId, const QString& dataDir, const QString& userId,
                                              const QString& sig, const QString& groupId);

    ImClient client;
    QList<QJsonObject> messages;   // every new message, in arrival order
    QList<QJsonObject> revokes;    // every revoke locator
    QList<QJsonObject> tips;       // every group tip from the tips listener
    QList<int> networkStatuses;
    QList<int> networkCodes;       // the code of each network status
    // Called with each network status as it is reported, after it is recorded.
    std::function<void(int status)> onNetworkStatus;
    int kickedCount = 0;
    int syncReturn = 0;            // the last request's synchronous return

    // Runs request(completion) and waits for its completion.
    Result wait(const std::function<int(ImClient::Completion)>& request, int timeoutMs = 20000);

    Result login(const QString& userId, const QString& sig);
    Result join(const QString& groupId);
    Result send(const QString& groupId, const QJsonObject& message);
    Result sendText(const QString& groupId, const QString& text);
    Result history(const QString& groupId, int count, const QJsonObject& lastMsg = {});
    Result bySeq(const QString& groupId, quint64 seq, int count = 1);
    Result revoke(const QString& groupId, const QJsonObject& message);

    // Waits until a message matching `match` has arrived.
    QJsonObject waitForMessage(const std::function<bool(const QJsonObject&)>& match, int timeoutMs = 15000);
    QJsonObject waitForText(const QString& text, int timeoutMs = 15000);
};
