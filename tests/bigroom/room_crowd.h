#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QXmppClient.h>

#include <functional>
#include <memory>
#include <vector>

class EjabberdFixture;

// One plain member of a crowd: a bare XMPP client that counts what the room
// sends it, nothing more, so that hundreds fit in one test process.
class CrowdMember : public QObject
{
    Q_OBJECT
public:
    CrowdMember(const EjabberdFixture& server, const QString& userId, const QString& roomJid);

    void connectToServer();
    void sendJoin();
    // Sends a groupchat message with this id and body.
    void say(const QString& id, const QString& body);
    void leave();

    const QString userId;
    const QString roomJid;
    QXmppClient client;
    bool failed = false;
    bool joined = false;
    bool refused = false;
    // Groupchat messages by id, each with how often it arrived.
    QHash<QString, int> messages;
    // Group tips (our tips element) by message id.
    QHash<QString, int> tips;
    // Occupant presences about others, by nick.
    QHash<QString, int> othersPresences;
    // The online number the room last told it unasked (-1 none yet), and how often it told.
    int pushedOnlineNumber = -1;
    int figuresNotices = 0;

private:
    const EjabberdFixture& server;
};

// Many members of one room, connected and joined side by side.
class RoomCrowd
{
public:
    RoomCrowd(const EjabberdFixture& server, const QString& roomJid);

    // Logs every user in at once and waits until all are connected.
    bool connectAll(const QStringList& userIds, int timeoutMs);
    // Has every connected member enter, `perBatch` at a time, and waits
    // until the room has answered each.
    bool joinAll(int perBatch, int timeoutMs);
    // Waits until every member still in the room has received the message.
    bool allReceived(const QString& messageId, int timeoutMs) const;

    CrowdMember* member(const QString& userId) const;
    const std::vector<std::unique_ptr<CrowdMember>>& members() const { return crowd; }
    QStringList refusedJoins() const;

private:
    bool waitFor(const std::function<bool()>& done, int timeoutMs) const;

    const EjabberdFixture& server;
    const QString roomJid;
    std::vector<std::unique_ptr<CrowdMember>> crowd;
};
