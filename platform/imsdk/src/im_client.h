#pragma once

#include "group_roster.h"
#include "room_archive.h"

#include <QByteArray>
#include <QDomElement>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QXmppClient;
class StanzaTap;

// One IM session: login, groups, messages, take-backs and group tips over
// XMPP. The C interface (imsdk.h) wraps one instance; tests create several.
// Every method must be called on the thread that created the client, and
// every completion and listener call arrives there later, from the event
// loop, never from inside the call that started the request.
class ImClient : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(int code, const QString& desc, const QByteArray& json)>;
    using TextListener = std::function<void(const QByteArray& json)>;
    using NetworkListener = std::function<void(int status, int code, const QString& desc)>;

    explicit ImClient(QObject* parent = nullptr);
    ~ImClient() override;

    // Finds the server of appId in the environment settings; non-zero when
    // there is none. configJson holds the state and log directories.
    int init(quint64 appId, const QByteArray& configJson);

    void setNewMessageListener(TextListener fn) { onNewMessages = std::move(fn); }
    void setRevokeListener(TextListener fn) { onRevoked = std::move(fn); }
    void setGroupTipsListener(TextListener fn) { onTips = std::move(fn); }
    void setNetworkListener(NetworkListener fn) { onNetwork = std::move(fn); }
    void setKickedOfflineListener(std::function<void()> fn) { onKicked = std::move(fn); }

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
    // a request may wait for its answer, the first reconnect delay.
    void setRevokeWindowSeconds(int seconds) { revokeWindow = seconds; }
    void setRequestTimeoutMs(int ms) { requestTimeout = ms; }
    void setReconnectBaseDelayMs(int ms) { reconnectBase = ms; }

    QString userId() const { return self; }

    // Test entry point that needs no connection: the client acts as `user`
    // in the groups of `mucService`, trusting `serviceAccounts`, and then
    // takes each stanza given to receiveForTest as if the server had sent it
    // (its group counts as joined). The stanza fuzzer drives the library
    // through these.
    void setUpForTest(const QString& user, const QString& mucService, const QStringList& serviceAccounts);
    void receiveForTest(const QDomElement& stanza);

private:
    struct Room;
    struct PendingSend;
    struct Profile
    {
        QString nick, faceUrl;
        int level = 0, role = 0;
        bool known = false;
    };
    using IqHandler = std::function<void(int code, const QDomElement& iq)>;

    // connection
    void connectNow();
    void onConnected();
    void onDisconnected();
    void onClientError(int error);
    void finishLogin(int code, const QString& desc);
    void scheduleReconnect();
    void failAllPending(int code, const QString& desc);
    void discoverServices(std::function<void()> then);
    void setNetwork(int status, int code, const QString& desc);

    // plumbing
    void post(std::function<void()> fn);
    void complete(const Completion& done, int code, const QString& desc, const QByteArray& json = {});
    void sendIq(const QString& to, const QString& type, const QString& childXml, IqHandler handler);
    bool sendXml(const QString& xml);
    void log(const char* level, const QString& text);
    QString roomJid(const QString& groupId) const;
    static int errorCode(const QDomElement& stanza, int fallback);
    static QString errorText(const QDomElement& stanza);

    // profiles
    void ensureProfiles(const QStringList& ids, bool force, std::function<void()> then);
    QJsonObject profileJson(const QString& id) const;

    // groups
    void handlePresence(const QDomElement& presence);
    void handleMessage(const QDomElement& message);
    void handleLiveMessage(const QString& groupId, const QString& nick, const QDomElement& message);
    void handleArchivedResult(const QDomElement& result);
    void finishJoin(const QString& groupId, int code, const QString& desc);
    void sendJoinPresence(const QString& groupId, const QString& hello);
    using RosterHandler = std::function<void(int code, const QString& desc, const GroupRoster& roster)>;
    void fetchRoster(const QString& groupId, RosterHandler handler);
    QJsonObject memberJson(const QString& groupId, const GroupRoster::Member& member) const;

    // messages
    bool parseStanzaMessage(const QString& groupId, const QDomElement& message, const QString& nick, quint64 id,
                            ArchivedMessage& out, bool* isRetraction, quint64* target);
    QJsonObject messageJson(const QString& groupId, const ArchivedMessage& m, int status) const;
    void queueDelivery(const QString& groupId, const ArchivedMessage& m);
    void pumpDeliveries();
    void handleRetraction(const QString& groupId, quint64 target, const QString& by, quint64 at);
    void announceRevoke(const QString& groupId, const ArchivedMessage& m);
    bool isTrustedSender(const QString& nick) const;
    QStringList trustedSenders() const;
    void uploadImages(std::shared_ptr<PendingSend> send, int index);
    void transmit(std::shared_ptr<PendingSend> send);
    void completeSend(const QString& stanzaId, int code, const QString& desc, quint64 archiveId);
    void scanArchive(const QString& groupId, quint64 anchor, bool inclusive, int count, Completion done);
    void replyHistory(const QString& groupId, quint64 anchor, bool inclusive, int count, const Completion& done);

    // configuration
    QString host, domain, caFile, configDir, logDir;
    int port = 0;
    QSslConfiguration ssl;
    bool initialised = false;
    int revokeWindow = 60;
    int requestTimeout = 15000;
    int reconnectBase = 1000;

    // session
    QXmppClient* client = nullptr;
    StanzaTap* tap = nullptr;
    QNetworkAccessManager* network = nullptr;
    QString self, signature;
    enum class State { LoggedOut, LoggingIn, LoggedIn } state = State::LoggedOut;
    bool everConnected = false;
    bool kicked = false;
    bool loggingOut = false;
    int reconnectAttempt = 0;
    QTimer reconnectTimer;
    Completion loginDone;
    QString mucDomain, uploadService;
    QStringList serviceAccounts; // user ids allowed to send tips and any take-back

    QHash<QString, std::pair<QTimer*, IqHandler>> iqs;
    QMap<QString, std::shared_ptr<Room>> rooms;
    QHash<QString, std::shared_ptr<PendingSend>> sends;
    QHash<QString, Profile> profiles;
    QHash<QString, QList<std::function<void()>>> profileWaiters;
    QList<std::pair<QString, ArchivedMessage>> deliveries;
    QHash<QString, std::function<void(const QDomElement&)>> mamQueries;

    TextListener onNewMessages, onRevoked, onTips;
    NetworkListener onNetwork;
    std::function<void()> onKicked;
    std::unique_ptr<QFile> logFile;
};
