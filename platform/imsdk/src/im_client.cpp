#include "im_client.h"

#include "group_history.h"
#include "group_rooms.h"
#include "busy_refusal.h"
#include "im_codes.h"
#include "incoming_messages.h"
#include "iq_channel.h"
#include "message_json.h"
#include "pending_sends.h"
#include "profile_cache.h"
#include "room_catch_up.h"
#include "service_discovery.h"
#include "stanza_tap.h"

#include <velmoclient/api_manager.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QSslCertificate>

#include <QXmppClient.h>
#include <QXmppConfiguration.h>
#include <QXmppOutgoingClient.h>

#include <algorithm>

using namespace imsdk;

namespace {

// A login turned away as busy this many rounds in a row gives up.
const int kMaxBusyRoundsAtLogin = 10;
// A connect, TLS or XMPP handshake that has not finished by then is given up
// and tried afresh (a stalled server would otherwise hold it for long).
const int kConnectAttemptTimeoutMs = 4000;
// A connection that stops answering is noticed within these (seconds).
const int kKeepAliveIntervalSeconds = 10;
const int kKeepAliveTimeoutSeconds = 10;
const int kMaxUserIdChars = 256;
const int kGroupConversation = 2;
// Network states of the network listener.
enum NetworkStatus { kNetConnected = 0, kNetDisconnected = 1, kNetConnecting = 2, kNetFailed = 3 };
// loginStatus() values.
enum LoginStatus { kLoggedIn = 1, kLoggingIn = 2, kLoggedOut = 3 };

} // namespace

ImClient::ImClient(QObject* parent) : QObject(parent), backoff(QRandomGenerator::system()->generate())
{
    clock.start();
    reconnectTimer.setSingleShot(true);
    connect(&reconnectTimer, &QTimer::timeout, this, [this] { connectNow(); });
    attemptTimer.setSingleShot(true);
    connect(&attemptTimer, &QTimer::timeout, this, &ImClient::abandonAttempt);
}

ImClient::~ImClient()
{
    if (client) {
        client->disconnect(this);
        client->disconnectFromServer();
    }
}

void ImClient::setNetwork(int status, int code, const QString& desc)
{
    session.log("info", QStringLiteral("network status %1 (%2 %3)").arg(status).arg(code).arg(desc));
    if (session.onNetwork) {
        auto fn = session.onNetwork;
        session.post([fn, status, code, desc] { fn(status, code, desc); });
    }
}

// ---------------------------------------------------------------- init / login

int ImClient::init(quint64 appId, const QByteArray& configJson)
{
    const ApiEnvironment* env = ApiManager::getInstance()->environmentForImAppId(appId);
    if (!env || env->imEndpoints.isEmpty() || env->imDomain.isEmpty())
        return kErrInvalidParam;
    QJsonObject config;
    parseJsonObject(configJson, config);
    const QString configDir = config.value(QLatin1String("sdk_config_config_file_path")).toString();
    if (!configDir.isEmpty())
        QDir().mkpath(configDir);
    session.openLog(config.value(QLatin1String("sdk_config_log_file_path")).toString());
    endpoints = env->imEndpoints;
    endpointIndex = 0;
    session.domain = env->imDomain;
    ssl = QSslConfiguration::defaultConfiguration();
    if (!env->caCertificate.isEmpty()) {
        const QList<QSslCertificate> cas = QSslCertificate::fromPath(env->caCertificate, QSsl::Pem);
        if (cas.isEmpty())
            session.log("error", QStringLiteral("no CA certificate in ") + env->caCertificate);
        ssl.setCaCertificates(ssl.caCertificates() + cas);
    }
    if (!client)
        createParts();
    initialised = true;
    QStringList shown;
    for (const ImEndpoint& endpoint : qAsConst(endpoints))
        shown.append(endpoint.toString());
    session.log("info", QStringLiteral("initialised for %1 (%2)").arg(shown.join(QStringLiteral(", ")), session.domain));
    return kOk;
}

void ImClient::createParts()
{
    client = new QXmppClient(this);
    tap = new StanzaTap;
    client->insertExtension(0, tap);
    network = new QNetworkAccessManager(this);
    iq = std::make_unique<IqChannel>(session, client, tap, this);
    services = std::make_unique<ServiceDiscovery>(session, *iq);
    profiles = std::make_unique<ProfileCache>(session, *iq);
    rooms = std::make_unique<GroupRooms>(session, *iq, *services, *profiles);
    sends = std::make_unique<PendingSends>(session, *iq, *services, *rooms, *profiles, network, ssl);
    history = std::make_unique<GroupHistory>(session, *iq, *services, *rooms, *profiles);
    incoming = std::make_unique<IncomingMessages>(session, *services, *rooms, *sends, *history, *profiles);
    catchUp = std::make_unique<RoomCatchUp>(session, *iq, *rooms, *history, *incoming, *sends);
    rooms->onJoined = [this](const QString& groupId, bool rejoined) { catchUp->joined(groupId, rejoined); };
    rooms->onRejoinFailed = [this](const QString& groupId, int code, bool refused) {
        catchUp->rejoinFailed(groupId, code, refused);
    };
    rooms->onRoomLost = [this](const QString& groupId) { sends->roomLost(groupId); };
    sends->onUnconfirmed = [this](const QString& groupId) { catchUp->start(groupId); };
    connect(client, &QXmppClient::connected, this, &ImClient::onConnected);
    connect(client, &QXmppClient::disconnected, this, &ImClient::onDisconnected);
    connect(client, &QXmppClient::error, this, [this](QXmppClient::Error e) { onClientError(int(e)); });
    connect(tap, &StanzaTap::groupMessage, this, [this](const QDomElement& m) { incoming->handle(m); });
    connect(tap, &StanzaTap::groupPresence, this, [this](const QDomElement& p) { rooms->handlePresence(p); });
    connect(tap, &StanzaTap::streamError, this, &ImClient::onStreamError);
}

int ImClient::loginStatus() const
{
    switch (state) {
    case State::LoggedIn:
        return kLoggedIn;
    case State::LoggingIn:
        return kLoggingIn;
    default:
        return kLoggedOut;
    }
}

int ImClient::login(const QString& userId, const QString& userSig, Completion done)
{
    if (!initialised)
        return kErrNotInitialised;
    if (userId.isEmpty() || userSig.isEmpty() || userId.contains(QLatin1Char('@')) || userId.contains(QLatin1Char('/')))
        return kErrInvalidParam;
    if (state == State::LoggingIn && userId == session.self) {
        // Two windows asking at once: the second waits for the first's result.
        loginDone = [first = std::move(loginDone), done](int code, const QString& desc, const QByteArray& json) {
            if (first)
                first(code, desc, json);
            if (done)
                done(code, desc, json);
        };
        return kOk;
    }
    if (state == State::LoggingIn)
        return kErrInvalidParam;
    if (state == State::LoggedIn && userId == session.self) {
        session.complete(done, kOk, QString());
        return kOk;
    }
    if (state == State::LoggedIn) {
        loggingOut = true;
        client->disconnectFromServer();
    }
    // The same user logging in again (a fresh signature after a refused
    // reconnect) keeps its groups: they are joined again and catch up.
    if (userId != session.self) {
        rooms->clear();
        sends->failAll(kErrConnectionLost, QStringLiteral("another user logged in"));
    }
    reconnectTimer.stop();
    // A fresh signature for the user whose reconnect was refused: its
    // groups wait to be entered again, so a connection lost during this
    // login is made again as a reconnect would be, not given up.
    resuming = userId == session.self && signatureRefused;
    signatureRefused = false;
    session.self = userId;
    signature = userSig;
    loginDone = std::move(done);
    state = State::LoggingIn;
    kicked = false;
    loggingOut = false;
    everConnected = false;
    // A login tries the servers in order, each once, until one answers.
    endpointIndex = 0;
    attemptsLeftInRound = endpoints.size() - 1;
    failedAttempts = 0;
    busyInRound = false;
    busyRoundsAtLogin = 0;
    session.log("info", QStringLiteral("login of ") + userId);
    connectNow();
    return kOk;
}

void ImClient::connectNow()
{
    QXmppConfiguration config;
    config.setUser(session.self);
    config.setDomain(session.domain);
    // One resource for every connection: the server keeps one session an
    // account, and a new session under the same address replaces the old
    // one, dropped or stale, whatever second each opened in. Under another
    // resource the server would end the older of the two by the second it
    // opened (and within a second in no set order across nodes), which
    // could be this new one.
    config.setResource(QStringLiteral("desktop"));
    config.setPassword(signature);
    const ImEndpoint& endpoint = endpoints.at(endpointIndex);
    config.setHost(endpoint.host);
    config.setPort(endpoint.port);
    config.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    config.setIgnoreSslErrors(false);
    config.setCaCertificates(ssl.caCertificates());
    config.setAutoReconnectionEnabled(false);
    config.setAutoAcceptSubscriptions(false);
    config.setKeepAliveInterval(kKeepAliveIntervalSeconds);
    config.setKeepAliveTimeout(kKeepAliveTimeoutSeconds);
    session.log("info", QStringLiteral("connecting to ") + endpoint.toString());
    setNetwork(kNetConnecting, 0, QStringLiteral("connecting"));
    attemptTimer.start(kConnectAttemptTimeoutMs);
    // A deliberate disconnect makes QXmpp forget the stream it would resume:
    // after a connection cut mid-negotiation it otherwise asks to resume an
    // empty stream id and the server never answers. Whatever it reports
    // belongs to the attempt before, which has ended.
    endedAttemptSerial = attemptSerial;
    client->disconnectFromServer();
    ++attemptSerial;
    client->connectToServer(config);
}

QSslSocket* ImClient::socket() const
{
    const auto* stream = client ? client->findChild<QXmppOutgoingClient*>() : nullptr;
    return stream ? stream->socket() : nullptr;
}

quint16 ImClient::localPort() const
{
    const QSslSocket* s = socket();
    return s && s->state() == QAbstractSocket::ConnectedState ? s->localPort() : 0;
}

void ImClient::abandonAttempt()
{
    if (client->isConnected())
        return;
    const QSslSocket* stalled = socket();
    session.log("warning", QStringLiteral("connection attempt stalled (socket state %1, %2), given up")
                               .arg(stalled ? int(stalled->state()) : -1)
                               .arg(stalled && stalled->isEncrypted() ? QStringLiteral("encrypted")
                                                                     : QStringLiteral("not encrypted")));
    // Aborting drops the socket at once; the attempt ends here or in the
    // disconnect that the abort reports, whichever comes first.
    if (QSslSocket* s = socket())
        s->abort();
    onDisconnected();
}

void ImClient::onConnected()
{
    attemptTimer.stop();
    failedAttempts = 0;
    busyInRound = false;
    busyRoundsAtLogin = 0;
    backoff.connected(clock.elapsed());
    session.log("info", QStringLiteral("connected to ") + currentEndpoint().toString());
    if (state == State::LoggingIn && !everConnected) {
        // The answers come after this connection may have ended (cut during
        // the login): the login then failed or goes on with another attempt,
        // and these answers, failed as well, decide nothing.
        const int attempt = attemptSerial;
        services->discover([this, attempt] {
            if (attempt != attemptSerial || endedAttemptSerial == attempt || state != State::LoggingIn)
                return;
            if (services->mucDomain().isEmpty()) {
                loggingOut = true;
                client->disconnectFromServer();
                finishLogin(kErrConnectFailed, QStringLiteral("the server offers no group service"));
                return;
            }
            tap->setMucDomain(services->mucDomain());
            everConnected = true;
            setNetwork(kNetConnected, 0, QStringLiteral("connected"));
            profiles->ensure({session.self}, true, [this] {
                if (state != State::LoggingIn)
                    return;
                finishLogin(kOk, QString());
                // Lost meanwhile, the connection is being made again: the
                // next one enters the groups.
                if (client->isConnected())
                    rooms->rejoinWanted();
            });
        });
        return;
    }
    setNetwork(kNetConnected, 0, QStringLiteral("connected"));
    rooms->rejoinWanted();
}

void ImClient::finishLogin(int code, const QString& desc)
{
    state = code == kOk ? State::LoggedIn : State::LoggedOut;
    resuming = false;
    session.log(code == kOk ? "info" : "error", QStringLiteral("login finished: %1 %2").arg(code).arg(desc));
    session.complete(std::exchange(loginDone, nullptr), code, desc);
}

void ImClient::onClientError(int error)
{
    const auto e = QXmppClient::Error(error);
    if (e == QXmppClient::XmppStreamError && client->xmppStreamError() == QXmppStanza::Error::Conflict) {
        kicked = true;
        return;
    }
    if (state == State::LoggingIn && !everConnected) {
        const bool refused = e == QXmppClient::XmppStreamError
                             && client->xmppStreamError() == QXmppStanza::Error::NotAuthorized;
        // Every node of the service checks the same signature: a refusal
        // holds for all of them, an unreachable or busy node only for itself.
        const bool waitOut = busyInRound && busyRoundsAtLogin < kMaxBusyRoundsAtLogin;
        if (!refused && (attemptsLeftInRound > 0 || waitOut || resuming)) {
            session.log("warning", QStringLiteral("cannot connect to %1 (error %2)")
                                       .arg(currentEndpoint().toString()).arg(error));
            onDisconnected();
            return;
        }
        const int code = refused ? kErrSigRefused : busyInRound ? kErrServerBusy : kErrConnectFailed;
        setNetwork(kNetFailed, code, QStringLiteral("connection failed"));
        finishLogin(code, refused        ? QStringLiteral("user signature refused")
                          : busyInRound  ? QStringLiteral("the IM server is busy")
                                         : QStringLiteral("cannot reach the IM server"));
        return;
    }
    if (e == QXmppClient::XmppStreamError && client->xmppStreamError() == QXmppStanza::Error::NotAuthorized) {
        // The signature of the login expired: reconnecting with it is
        // refused for good. The caller gets a fresh one and logs in again;
        // the groups stay, to be joined again then.
        signatureRefused = true;
        return;
    }
    session.log("warning", QStringLiteral("connection error %1").arg(error));
    if (e == QXmppClient::KeepAliveError) {
        // The server stopped answering: its buffers may be full, so the
        // polite close could wait forever; the socket is dropped instead.
        QTimer::singleShot(0, this, [this] {
            if (QSslSocket* s = socket())
                s->abort();
        });
    } else if (!client->isConnected()) {
        // A connect that failed (a node that is down refuses at once) ends
        // its attempt now rather than when the attempt timer runs out.
        onDisconnected();
    }
}

bool ImClient::endAttempt()
{
    if (endedAttemptSerial == attemptSerial)
        return false;
    endedAttemptSerial = attemptSerial;
    return true;
}

void ImClient::onDisconnected()
{
    if (!endAttempt())
        return; // reported already (an abandoned or failed attempt)
    attemptTimer.stop();
    rooms->connectionLost();
    iq->failAll(kErrConnectionLost);
    sends->connectionLost(kErrConnectionLost, QStringLiteral("connection lost"));
    rooms->failJoins(kErrConnectionLost, QStringLiteral("connection lost"));
    if (kicked) {
        kicked = false;
        state = State::LoggedOut;
        rooms->clear();
        // Nothing will read the groups' archives for this session again.
        sends->failAll(kErrConnectionLost, QStringLiteral("logged in elsewhere"));
        session.log("warning", QStringLiteral("kicked offline: the user logged in elsewhere"));
        if (session.onKicked) {
            auto fn = session.onKicked;
            session.post([fn] { fn(); });
        }
        return;
    }
    if (loggingOut || state == State::LoggedOut)
        return;
    if (signatureRefused) {
        state = State::LoggedOut;
        session.log("warning", QStringLiteral("reconnect refused: the user signature is no longer valid"));
        setNetwork(kNetFailed, kErrSigRefused, QStringLiteral("user signature refused"));
        return;
    }
    if (state == State::LoggingIn && !everConnected) {
        if (!loginDone)
            return;
        if (attemptsLeftInRound > 0) {
            tryNextEndpoint();
            return;
        }
        if (busyInRound && busyRoundsAtLogin < kMaxBusyRoundsAtLogin) {
            ++busyRoundsAtLogin;
            startRound();
            return;
        }
        if (resuming) {
            setNetwork(kNetFailed, kErrConnectFailed, QStringLiteral("login lost its connection, trying again"));
            startRound();
            return;
        }
        const int code = busyInRound ? kErrServerBusy : kErrConnectFailed;
        setNetwork(kNetFailed, code, QStringLiteral("connection failed"));
        finishLogin(code, busyInRound ? QStringLiteral("the IM server is busy")
                                      : QStringLiteral("cannot reach the IM server"));
        return;
    }
    if (failedAttempts == 0) {
        backoff.lost(clock.elapsed());
        setNetwork(kNetDisconnected, kErrConnectionLost, QStringLiteral("disconnected"));
    } else if (!busyInRound) { // a busy answer has been reported already
        setNetwork(kNetFailed, kErrConnectFailed, QStringLiteral("reconnect failed"));
    }
    scheduleReconnect();
}

void ImClient::tryNextEndpoint()
{
    endpointIndex = (endpointIndex + 1) % endpoints.size();
    --attemptsLeftInRound;
    session.log("info", QStringLiteral("trying the next server, %1").arg(currentEndpoint().toString()));
    reconnectTimer.start(0);
}

void ImClient::scheduleReconnect()
{
    ++failedAttempts;
    if (failedAttempts > 1 && attemptsLeftInRound > 0) {
        tryNextEndpoint();
        return;
    }
    startRound();
}

// A new round (after a lost connection, or when every server of the last
// round failed or was busy) tries every server once, beginning after the
// one that failed, once the back-off has passed.
void ImClient::startRound()
{
    const int delay = backoff.nextDelayMs();
    busyInRound = false;
    endpointIndex = (endpointIndex + 1) % endpoints.size();
    attemptsLeftInRound = endpoints.size() - 1;
    session.log("info", QStringLiteral("connecting to %1 in %2 ms").arg(currentEndpoint().toString()).arg(delay));
    reconnectTimer.start(delay);
}

void ImClient::onStreamError(const QDomElement& error)
{
    const auto busy = BusyRefusal::of(error);
    if (!busy)
        return;
    busyInRound = true;
    backoff.busy(busy->retrySeconds);
    session.log("warning", QStringLiteral("%1 is busy, asks to retry in %2 s")
                               .arg(currentEndpoint().toString()).arg(busy->retrySeconds));
    setNetwork(kNetFailed, kErrServerBusy, QStringLiteral("the IM server is busy, retry in %1 s").arg(busy->retrySeconds));
}

void ImClient::setReconnectBaseDelayMs(int ms)
{
    ReconnectBackoff::Settings settings = backoff.settings();
    settings.floorMs = ms;
    settings.firstSpreadMs = ms;
    backoff.setSettings(settings);
}

int ImClient::logout(Completion done)
{
    if (!initialised)
        return kErrNotInitialised;
    reconnectTimer.stop();
    attemptTimer.stop();
    loggingOut = true;
    resuming = false;
    state = State::LoggedOut;
    if (client)
        client->disconnectFromServer();
    rooms->clear();
    sends->failAll(kErrConnectionLost, QStringLiteral("logged out"));
    session.complete(done, kOk, QString());
    return kOk;
}

// ---------------------------------------------------------------- requests

int ImClient::checkGroupRequest(int convType, const QByteArray& json, QJsonObject& param) const
{
    if (state != State::LoggedIn)
        return kErrNotLoggedIn;
    if (convType != kGroupConversation || !parseJsonObject(json, param))
        return kErrInvalidParam;
    return kOk;
}

int ImClient::getUserProfiles(const QByteArray& json, Completion done)
{
    if (state != State::LoggedIn)
        return kErrNotLoggedIn;
    QJsonObject param;
    if (!parseJsonObject(json, param))
        return kErrInvalidParam;
    QStringList ids;
    for (const QJsonValue& v : param.value(QLatin1String("friendship_getprofilelist_param_identifier_array")).toArray()) {
        if (v.isString() && !v.toString().isEmpty())
            ids.append(v.toString().left(kMaxUserIdChars));
    }
    const bool force = param.value(QLatin1String("friendship_getprofilelist_param_force_update")).toBool();
    profiles->ensure(ids, force, [this, ids, done] {
        QJsonArray out;
        for (const QString& id : ids)
            out.append(MessageJson::profile(id, profiles->profile(id)));
        session.complete(done, kOk, QString(), compactJson(out));
    });
    return kOk;
}

int ImClient::joinGroup(const QString& groupId, const QString& hello, Completion done)
{
    if (state != State::LoggedIn)
        return kErrNotLoggedIn;
    return rooms->join(groupId, hello, std::move(done));
}

int ImClient::quitGroup(const QString& groupId, Completion done)
{
    if (state != State::LoggedIn)
        return kErrNotLoggedIn;
    return rooms->quit(groupId, std::move(done));
}

int ImClient::getGroupInfo(const QByteArray& jsonIds, Completion done)
{
    if (state != State::LoggedIn)
        return kErrNotLoggedIn;
    const QJsonDocument doc = QJsonDocument::fromJson(jsonIds);
    if (!doc.isArray())
        return kErrInvalidParam;
    QStringList ids;
    for (const QJsonValue& v : doc.array()) {
        if (v.isString())
            ids.append(v.toString());
    }
    rooms->getInfo(ids, std::move(done));
    return kOk;
}

int ImClient::getMembers(const QByteArray& json, Completion done)
{
    if (state != State::LoggedIn)
        return kErrNotLoggedIn;
    QJsonObject param;
    if (!parseJsonObject(json, param))
        return kErrInvalidParam;
    rooms->getMembers(param, std::move(done));
    return kOk;
}

int ImClient::getMessages(const QString& convId, int convType, const QByteArray& json, Completion done)
{
    QJsonObject param;
    if (const int code = checkGroupRequest(convType, json, param))
        return code;
    if (convId.isEmpty())
        return kErrInvalidParam;
    return history->getMessages(convId, param, std::move(done));
}

int ImClient::sendMessage(const QString& convId, int convType, const QByteArray& json, Completion done)
{
    QJsonObject param;
    if (const int code = checkGroupRequest(convType, json, param))
        return code;
    return sends->send(convId, param, std::move(done));
}

int ImClient::revokeMessage(const QString& convId, int convType, const QByteArray& json, Completion done)
{
    QJsonObject param;
    if (const int code = checkGroupRequest(convType, json, param))
        return code;
    return sends->retract(convId, param, std::move(done));
}

// ---------------------------------------------------------------- test entry point

void ImClient::setUpForTest(const QString& user, const QString& mucService, const QStringList& accounts)
{
    session.self = user;
    if (!client)
        createParts();
    services->assumeForTest(mucService, accounts);
    tap->setMucDomain(mucService);
}

void ImClient::receiveForTest(const QDomElement& stanza)
{
    rooms->ensure(localOf(stanza.attribute(QStringLiteral("from"))))->joined = true;
    if (stanza.tagName() == QLatin1String("presence"))
        rooms->handlePresence(stanza);
    else if (stanza.tagName() == QLatin1String("message"))
        incoming->handle(stanza);
}
