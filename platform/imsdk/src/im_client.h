#pragma once

#include "im_session.h"
#include "reconnect_backoff.h"

#include <velmoclient/im_endpoint.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class GroupHistory;
class GroupRooms;
class IncomingMessages;
class IqChannel;
class PendingSends;
class ProfileCache;
class RoomCatchUp;
class QNetworkAccessManager;
class QSslSocket;
class QXmppClient;
class ServiceDiscovery;
class StanzaTap;

// One IM session: login, groups, messages, take-backs and group tips over
// XMPP. The C interface (imsdk.h) wraps one instance; tests create several.
// Every method must be called on the thread that created the client, and
// every completion and listener call arrives there later, from the event
// loop, never from inside the call that started the request.
//
// This class keeps the connection and hands each request to the part that
// owns its job: IqChannel (requests and their answers), ServiceDiscovery,
// ProfileCache, GroupRooms (join, leave, info, members), PendingSends
// (messages and take-backs), GroupHistory (the archive) and
// IncomingMessages (what the groups deliver), with GroupMessageReader
// reading each message stanza and MessageJson writing the caller's JSON.
class ImClient : public QObject
{
    Q_OBJECT
public:
    using Completion = ImSession::Completion;
    using TextListener = ImSession::TextListener;
    using NetworkListener = ImSession::NetworkListener;

    explicit ImClient(QObject* parent = nullptr);
    ~ImClient() override;

    // Finds the servers of appId in the environment settings; non-zero when
    // there is none. configJson holds the state and log directories.
    //
    // With several servers (the nodes of one cluster) a login connects to
    // the first it reaches, trying them in order. A lost connection, and any
    // connect that fails or stalls after it, moves on to the next server,
    // round-robin: one round tries every server once, beginning with the one
    // after the server lost. Within a round the next server is tried at
    // once; a round starts after the reconnect back-off (ReconnectBackoff: a
    // random wait over a few seconds, its window doubling each failed round
    // up to 30 s), which is therefore the wait between full rounds. A server
    // that turns the connection away as busy (BusyRefusal) is waited out for
    // the time it names, plus a random part; a login does the same, up to a
    // number of refusals, before it fails with kErrServerBusy. Once
    // connected, the groups are joined again and what was missed is read
    // from the archive, as after any reconnect.
    int init(quint64 appId, const QByteArray& configJson);

    void setNewMessageListener(TextListener fn) { session.onNewMessages = std::move(fn); }
    void setRevokeListener(TextListener fn) { session.onRevoked = std::move(fn); }
    void setGroupTipsListener(TextListener fn) { session.onTips = std::move(fn); }
    void setNetworkListener(NetworkListener fn) { session.onNetwork = std::move(fn); }
    void setKickedOfflineListener(std::function<void()> fn) { session.onKicked = std::move(fn); }

    int login(const QString& userId, const QString& userSig, Completion done);
    int logout(Completion done);
    int loginStatus() const;

    int getUserProfiles(const QByteArray& json, Completion done);
    int joinGroup(const QString& groupId, const QString& hello, Completion done);
    int quitGroup(const QString& groupId, Completion done);
    int getGroupInfo(const QByteArray& jsonIds, Completion done);
    int getMembers(const QByteArray& json, Completion done);
    int getMessages(const QString& convId, int convType, const QByteArray& json, Completion done);
    int sendMessage(const QString& convId, int convType, const QByteArray& json, Completion done);
    int revokeMessage(const QString& convId, int convType, const QByteArray& json, Completion done);

    // Tuning for tests: how long a sender may take back its message, how long
    // a request may wait for its answer, the first reconnect delay (exactly
    // that, no random part: each failed round's window doubles from it), the
    // whole back-off.
    void setRevokeWindowSeconds(int seconds) { session.revokeWindowSeconds = seconds; }
    void setRequestTimeoutMs(int ms) { session.requestTimeoutMs = ms; }
    void setReconnectBaseDelayMs(int ms);
    void setReconnectBackoff(const ReconnectBackoff::Settings& settings) { backoff.setSettings(settings); }
    // The local port of the connection to the server (0 when there is none):
    // tests cut that connection from outside.
    quint16 localPort() const;
    // The server connected to, or being connected to.
    ImEndpoint currentEndpoint() const { return endpoints.value(endpointIndex); }

    QString userId() const { return session.self; }

    // Test entry point that needs no connection: the client acts as `user`
    // in the groups of `mucService`, trusting `serviceAccounts`, and then
    // takes each stanza given to receiveForTest as if the server had sent it
    // (its group counts as joined). The stanza fuzzer drives the library
    // through these.
    void setUpForTest(const QString& user, const QString& mucService, const QStringList& serviceAccounts);
    void receiveForTest(const QDomElement& stanza);

private:
    void createParts();
    void connectNow();
    void onConnected();
    void onDisconnected();
    bool endAttempt();
    void tryNextEndpoint();
    void onClientError(int error);
    void finishLogin(int code, const QString& desc);
    void scheduleReconnect();
    void startRound();
    void onStreamError(const QDomElement& error);
    void abandonAttempt();
    QSslSocket* socket() const;
    void setNetwork(int status, int code, const QString& desc);
    // The common entry check of group requests: logged in and group messages only.
    int checkGroupRequest(int convType, const QByteArray& json, QJsonObject& param) const;

    ImSession session;

    // configuration
    QList<ImEndpoint> endpoints;
    QSslConfiguration ssl;
    bool initialised = false;

    // connection
    QXmppClient* client = nullptr;
    StanzaTap* tap = nullptr;
    QNetworkAccessManager* network = nullptr;
    QString signature;
    enum class State { LoggedOut, LoggingIn, LoggedIn } state = State::LoggedOut;
    bool everConnected = false;
    bool kicked = false;
    bool loggingOut = false;
    bool signatureRefused = false; // a reconnect was refused: the caller logs in again
    bool resuming = false;         // this login follows a refused reconnect: it is not given up
    int endpointIndex = 0;
    int attemptsLeftInRound = 0; // servers of the current round not tried yet
    int failedAttempts = 0;      // attempts ended since the last connection
    ReconnectBackoff backoff;
    QElapsedTimer clock;         // the back-off's steady clock
    bool busyInRound = false;    // a server of this round answered busy
    int busyRoundsAtLogin = 0;   // rounds a login has waited out as busy
    // Each connection attempt ends once (its failure, or the loss of the
    // connection it made), however many signals report it.
    int attemptSerial = 0;
    int endedAttemptSerial = 0;
    QTimer reconnectTimer;
    QTimer attemptTimer; // a connection attempt that stalls is given up
    Completion loginDone;

    // the parts, in the order they depend on each other
    std::unique_ptr<IqChannel> iq;
    std::unique_ptr<ServiceDiscovery> services;
    std::unique_ptr<ProfileCache> profiles;
    std::unique_ptr<GroupRooms> rooms;
    std::unique_ptr<PendingSends> sends;
    std::unique_ptr<GroupHistory> history;
    std::unique_ptr<IncomingMessages> incoming;
    std::unique_ptr<RoomCatchUp> catchUp;
};
