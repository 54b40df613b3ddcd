#include "im_client.h"

#include "group_tips.h"
#include "im_codes.h"
#include "message_codec.h"
#include "picture_file.h"
#include "sender_role.h"
#include "stanza_tap.h"
#include "strict_json.h"
#include "xml_stanza.h"

#include <velmoclient/api_manager.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QUrl>
#include <QUuid>

#include <QXmppClient.h>
#include <QXmppConfiguration.h>

#include <algorithm>

using namespace imsdk;

namespace {

const char* kNsMuc = "http://jabber.org/protocol/muc";
const char* kNsMucUser = "http://jabber.org/protocol/muc#user";
const char* kNsMam = "urn:xmpp:mam:2";
const char* kNsRsm = "http://jabber.org/protocol/rsm";
const char* kNsSid = "urn:xmpp:sid:0";
const char* kNsFasten = "urn:xmpp:fasten:0";
const char* kNsRetract = "urn:xmpp:message-retract:0";
const char* kNsDiscoInfo = "http://jabber.org/protocol/disco#info";
const char* kNsDiscoItems = "http://jabber.org/protocol/disco#items";
const char* kNsUpload = "urn:xmpp:http:upload:0";
const char* kNsStanzas = "urn:ietf:params:xml:ns:xmpp-stanzas";
const int kMemberPageSize = 100;
const int kMamPage = 250;
const int kJoinTimeoutMs = 10000;
const int kMaxReconnectDelayMs = 30000;

QDomElement child(const QDomElement& parent, const char* tag, const char* ns = nullptr)
{
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == QLatin1String(tag) && (!ns || e.namespaceURI() == QLatin1String(ns)))
            return e;
    }
    return {};
}

QString esc(const QString& text)
{
    return XmlStanza::escape(text);
}

QByteArray compact(const QJsonValue& value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

bool parseObject(const QByteArray& json, QJsonObject& out)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return false;
    out = doc.object();
    return true;
}

quint64 readId(const QJsonValue& value)
{
    if (value.isString())
        return value.toString().toULongLong();
    const double d = value.toDouble();
    return d > 0 && d < 18446744073709551616.0 ? quint64(d) : 0;
}

QString resourceOf(const QString& jid)
{
    const int slash = jid.indexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : jid.mid(slash + 1);
}

QString localOf(const QString& jid)
{
    const int at = jid.indexOf(QLatin1Char('@'));
    return at < 0 ? QString() : jid.left(at);
}

} // namespace

struct ImClient::Room
{
    QString id;
    bool joined = false;
    bool wanted = false; // rejoin after a reconnect
    QString hello;
    Completion joinDone;
    QTimer* joinTimer = nullptr;
    QString subject;
    qint64 joinTime = 0;
    struct Occupant
    {
        QString affiliation, role;
        qint64 since = 0;
    };
    QMap<QString, Occupant> occupants;
    RoomArchive archive;
};

struct ImClient::PendingSend
{
    QString groupId;
    QString stanzaId;
    ArchivedMessage message;
    QJsonArray localPaths; // per element: the local file of an image, else null
    Completion done;
    QTimer* timer = nullptr;
    bool isRetraction = false;
    bool transmitted = false;
};

ImClient::ImClient(QObject* parent) : QObject(parent)
{
    reconnectTimer.setSingleShot(true);
    connect(&reconnectTimer, &QTimer::timeout, this, [this] { connectNow(); });
}

ImClient::~ImClient()
{
    if (client) {
        client->disconnect(this);
        client->disconnectFromServer();
    }
    for (auto& entry : iqs)
        delete entry.first;
}

// ---------------------------------------------------------------- plumbing

void ImClient::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void ImClient::complete(const Completion& done, int code, const QString& desc, const QByteArray& json)
{
    if (code != kOk)
        log("warning", QStringLiteral("request failed: %1 %2").arg(code).arg(desc));
    if (done)
        post([done, code, desc, json] { done(code, desc, json); });
}

void ImClient::log(const char* level, const QString& text)
{
    const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' ' + level + ' '
                            + text.left(2000).toUtf8() + '\n';
    if (logFile && logFile->isOpen()) {
        logFile->write(line);
        logFile->flush();
    }
}

bool ImClient::sendXml(const QString& xml)
{
    XmlStanza stanza(xml);
    if (!stanza.isValid()) {
        log("error", QStringLiteral("internal: malformed stanza not sent"));
        return false;
    }
    return client && client->isConnected() && client->sendPacket(stanza);
}

void ImClient::sendIq(const QString& to, const QString& type, const QString& childXml, IqHandler handler)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, id] {
        const auto entry = iqs.take(id);
        tap->forgetIq(id);
        entry.first->deleteLater();
        if (entry.second)
            entry.second(kErrTimeout, QDomElement());
    });
    iqs.insert(id, {timer, std::move(handler)});
    tap->expectIq(id);
    timer->start(requestTimeout);
    const QString xml = QStringLiteral("<iq type='%1' id='%2'%3>%4</iq>")
                            .arg(type, id, to.isEmpty() ? QString() : QStringLiteral(" to='%1'").arg(esc(to)), childXml);
    if (!sendXml(xml)) {
        const auto entry = iqs.take(id);
        tap->forgetIq(id);
        entry.first->deleteLater();
        // Never answer inside the caller's own call.
        auto h = entry.second;
        post([h] { h(kErrNotLoggedIn, QDomElement()); });
    }
}

int ImClient::errorCode(const QDomElement& stanza, int fallback)
{
    const QDomElement error = child(stanza, "error");
    for (QDomElement e = error.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.namespaceURI() != QLatin1String(kNsStanzas))
            continue;
        const QString c = e.tagName();
        if (c == QLatin1String("forbidden"))
            return kErrMuted;
        if (c == QLatin1String("policy-violation"))
            return kErrWordFilter;
        if (c == QLatin1String("not-acceptable") || c == QLatin1String("registration-required"))
            return kErrNotGroupMember;
        if (c == QLatin1String("item-not-found") || c == QLatin1String("remote-server-not-found"))
            return kErrGroupNotFound;
        if (c == QLatin1String("not-allowed"))
            return kErrNotAllowed;
    }
    return fallback;
}

QString ImClient::errorText(const QDomElement& stanza)
{
    const QDomElement error = child(stanza, "error");
    const QString text = child(error, "text", kNsStanzas).text();
    if (!text.isEmpty())
        return text;
    const QDomElement condition = error.firstChildElement();
    return condition.isNull() ? QStringLiteral("error") : condition.tagName();
}

QString ImClient::roomJid(const QString& groupId) const
{
    return groupId + QLatin1Char('@') + mucDomain;
}

void ImClient::setNetwork(int status, int code, const QString& desc)
{
    log("info", QStringLiteral("network status %1 (%2 %3)").arg(status).arg(code).arg(desc));
    if (onNetwork) {
        auto fn = onNetwork;
        post([fn, status, code, desc] { fn(status, code, desc); });
    }
}

// ---------------------------------------------------------------- init / login

int ImClient::init(quint64 appId, const QByteArray& configJson)
{
    const ApiEnvironment* env = ApiManager::getInstance()->environmentForImAppId(appId);
    if (!env || env->imHost.isEmpty() || env->imDomain.isEmpty() || env->imPort <= 0)
        return kErrInvalidParam;
    QJsonObject config;
    parseObject(configJson, config);
    configDir = config.value(QLatin1String("sdk_config_config_file_path")).toString();
    logDir = config.value(QLatin1String("sdk_config_log_file_path")).toString();
    if (!configDir.isEmpty())
        QDir().mkpath(configDir);
    if (!logDir.isEmpty() && QDir().mkpath(logDir)) {
        logFile = std::make_unique<QFile>(QDir(logDir).filePath(
            QStringLiteral("imsdk_%1.log").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")))));
        if (!logFile->open(QIODevice::Append | QIODevice::Text))
            logFile.reset();
    }
    host = env->imHost;
    port = env->imPort;
    domain = env->imDomain;
    ssl = QSslConfiguration::defaultConfiguration();
    if (!env->caCertificate.isEmpty()) {
        const QList<QSslCertificate> cas = QSslCertificate::fromPath(env->caCertificate, QSsl::Pem);
        if (cas.isEmpty())
            log("error", QStringLiteral("no CA certificate in ") + env->caCertificate);
        ssl.setCaCertificates(ssl.caCertificates() + cas);
        caFile = env->caCertificate;
    }
    if (!client) {
        client = new QXmppClient(this);
        tap = new StanzaTap;
        client->insertExtension(0, tap);
        network = new QNetworkAccessManager(this);
        connect(client, &QXmppClient::connected, this, &ImClient::onConnected);
        connect(client, &QXmppClient::disconnected, this, &ImClient::onDisconnected);
        connect(client, &QXmppClient::error, this, [this](QXmppClient::Error e) { onClientError(int(e)); });
        connect(tap, &StanzaTap::iqAnswered, this, [this](const QDomElement& iq) {
            const auto entry = iqs.take(iq.attribute(QStringLiteral("id")));
            if (!entry.first)
                return;
            entry.first->deleteLater();
            const bool ok = iq.attribute(QStringLiteral("type")) == QLatin1String("result");
            if (entry.second)
                entry.second(ok ? kOk : errorCode(iq, kErrNotAllowed), iq);
        });
        connect(tap, &StanzaTap::groupMessage, this, &ImClient::handleMessage);
        connect(tap, &StanzaTap::groupPresence, this, &ImClient::handlePresence);
    }
    initialised = true;
    log("info", QStringLiteral("initialised for %1:%2 (%3)").arg(host).arg(port).arg(domain));
    return kOk;
}

int ImClient::loginStatus() const
{
    // 1 logged in, 2 logging in, 3 logged out.
    switch (state) {
    case State::LoggedIn:
        return 1;
    case State::LoggingIn:
        return 2;
    default:
        return 3;
    }
}

int ImClient::login(const QString& userId, const QString& userSig, Completion done)
{
    if (!initialised)
        return kErrNotInitialised;
    if (userId.isEmpty() || userSig.isEmpty() || userId.contains(QLatin1Char('@')) || userId.contains(QLatin1Char('/')))
        return kErrInvalidParam;
    if (state == State::LoggingIn)
        return kErrInvalidParam;
    if (state == State::LoggedIn && userId == self) {
        complete(done, kOk, QString());
        return kOk;
    }
    if (state == State::LoggedIn) {
        loggingOut = true;
        client->disconnectFromServer();
    }
    self = userId;
    signature = userSig;
    loginDone = std::move(done);
    state = State::LoggingIn;
    kicked = false;
    loggingOut = false;
    everConnected = false;
    reconnectAttempt = 0;
    log("info", QStringLiteral("login of ") + userId);
    connectNow();
    return kOk;
}

void ImClient::connectNow()
{
    QXmppConfiguration config;
    config.setUser(self);
    config.setDomain(domain);
    config.setResource(QStringLiteral("desktop"));
    config.setPassword(signature);
    config.setHost(host);
    config.setPort(quint16(port));
    config.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    config.setIgnoreSslErrors(false);
    config.setCaCertificates(ssl.caCertificates());
    config.setAutoReconnectionEnabled(false);
    config.setAutoAcceptSubscriptions(false);
    setNetwork(2, 0, QStringLiteral("connecting"));
    client->connectToServer(config);
}

void ImClient::onConnected()
{
    reconnectAttempt = 0;
    if (state == State::LoggingIn && !everConnected) {
        discoverServices([this] {
            if (mucDomain.isEmpty()) {
                loggingOut = true;
                client->disconnectFromServer();
                finishLogin(kErrConnectFailed, QStringLiteral("the server offers no group service"));
                return;
            }
            tap->setMucDomain(mucDomain);
            everConnected = true;
            setNetwork(0, 0, QStringLiteral("connected"));
            ensureProfiles({self}, true, [this] { finishLogin(kOk, QString()); });
        });
        return;
    }
    setNetwork(0, 0, QStringLiteral("connected"));
    for (const auto& room : qAsConst(rooms)) {
        if (room->wanted)
            sendJoinPresence(room->id, room->hello);
    }
}

void ImClient::finishLogin(int code, const QString& desc)
{
    state = code == kOk ? State::LoggedIn : State::LoggedOut;
    log(code == kOk ? "info" : "error", QStringLiteral("login finished: %1 %2").arg(code).arg(desc));
    Completion done = std::move(loginDone);
    loginDone = nullptr;
    complete(done, code, desc);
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
        setNetwork(3, refused ? kErrSigRefused : kErrConnectFailed, QStringLiteral("connection failed"));
        finishLogin(refused ? kErrSigRefused : kErrConnectFailed,
                    refused ? QStringLiteral("user signature refused") : QStringLiteral("cannot reach the IM server"));
        return;
    }
    log("warning", QStringLiteral("connection error %1").arg(error));
}

void ImClient::onDisconnected()
{
    for (auto& room : rooms) {
        room->joined = false;
        room->occupants.clear();
        room->archive.invalidate();
    }
    failAllPending(kErrConnectionLost, QStringLiteral("connection lost"));
    if (kicked) {
        kicked = false;
        state = State::LoggedOut;
        rooms.clear();
        log("warning", QStringLiteral("kicked offline: the user logged in elsewhere"));
        if (onKicked) {
            auto fn = onKicked;
            post([fn] { fn(); });
        }
        return;
    }
    if (loggingOut || state == State::LoggedOut)
        return;
    if (state == State::LoggingIn && !everConnected) {
        if (loginDone) {
            setNetwork(3, kErrConnectFailed, QStringLiteral("connection failed"));
            finishLogin(kErrConnectFailed, QStringLiteral("cannot reach the IM server"));
        }
        return;
    }
    if (reconnectAttempt == 0)
        setNetwork(1, kErrConnectionLost, QStringLiteral("disconnected"));
    else
        setNetwork(3, kErrConnectFailed, QStringLiteral("reconnect failed"));
    scheduleReconnect();
}

void ImClient::scheduleReconnect()
{
    const int delay = std::min(kMaxReconnectDelayMs, reconnectBase << std::min(reconnectAttempt, 5));
    ++reconnectAttempt;
    log("info", QStringLiteral("reconnecting in %1 ms").arg(delay));
    reconnectTimer.start(delay);
}

void ImClient::failAllPending(int code, const QString& desc)
{
    const auto pendingIqs = std::exchange(iqs, {});
    for (auto it = pendingIqs.cbegin(); it != pendingIqs.cend(); ++it) {
        tap->forgetIq(it.key());
        it.value().first->deleteLater();
        if (it.value().second)
            it.value().second(code, QDomElement());
    }
    const auto pendingSends = std::exchange(sends, {});
    for (const auto& send : pendingSends) {
        if (send->timer)
            send->timer->deleteLater();
        if (send->isRetraction) {
            complete(send->done, code, desc);
            continue;
        }
        complete(send->done, code, desc, compact(messageJson(send->groupId, send->message, kStatusFailed)));
    }
    for (auto& room : rooms) {
        if (room->joinDone) {
            delete room->joinTimer;
            room->joinTimer = nullptr;
            complete(std::exchange(room->joinDone, nullptr), code, desc);
        }
    }
}

int ImClient::logout(Completion done)
{
    if (!initialised)
        return kErrNotInitialised;
    reconnectTimer.stop();
    loggingOut = true;
    state = State::LoggedOut;
    if (client)
        client->disconnectFromServer();
    rooms.clear();
    complete(done, kOk, QString());
    return kOk;
}

void ImClient::discoverServices(std::function<void()> then)
{
    // The server's items: one of them is the group service, one the upload
    // service. The server's own info names the service accounts.
    auto remaining = std::make_shared<int>(1);
    auto finishOne = [remaining, then] {
        if (--*remaining == 0)
            then();
    };
    ++*remaining;
    sendIq(domain, QStringLiteral("get"), QStringLiteral("<query xmlns='%1'/>").arg(kNsDiscoInfo),
           [this, finishOne](int code, const QDomElement& iq) {
               serviceAccounts.clear();
               if (code == kOk) {
                   const QDomElement query = child(iq, "query", kNsDiscoInfo);
                   for (QDomElement x = query.firstChildElement(QStringLiteral("x")); !x.isNull();
                        x = x.nextSiblingElement(QStringLiteral("x"))) {
                       for (QDomElement f = x.firstChildElement(QStringLiteral("field")); !f.isNull();
                            f = f.nextSiblingElement(QStringLiteral("field"))) {
                           if (f.attribute(QStringLiteral("var")) != QLatin1String("admin-addresses"))
                               continue;
                           for (QDomElement v = f.firstChildElement(QStringLiteral("value")); !v.isNull();
                                v = v.nextSiblingElement(QStringLiteral("value"))) {
                               const QString jid = v.text().trimmed().remove(QStringLiteral("xmpp:"));
                               if (jid.section(QLatin1Char('@'), 1) == domain)
                                   serviceAccounts.append(localOf(jid));
                           }
                       }
                   }
               }
               finishOne();
           });
    sendIq(domain, QStringLiteral("get"), QStringLiteral("<query xmlns='%1'/>").arg(kNsDiscoItems),
           [this, remaining, finishOne](int code, const QDomElement& iq) {
               if (code == kOk) {
                   const QDomElement query = child(iq, "query", kNsDiscoItems);
                   for (QDomElement item = query.firstChildElement(QStringLiteral("item")); !item.isNull();
                        item = item.nextSiblingElement(QStringLiteral("item"))) {
                       const QString jid = item.attribute(QStringLiteral("jid"));
                       ++*remaining;
                       sendIq(jid, QStringLiteral("get"), QStringLiteral("<query xmlns='%1'/>").arg(kNsDiscoInfo),
                              [this, jid, finishOne](int c, const QDomElement& info) {
                                  const QDomElement q = child(info, "query", kNsDiscoInfo);
                                  for (QDomElement e = q.firstChildElement(); c == kOk && !e.isNull();
                                       e = e.nextSiblingElement()) {
                                      if (e.tagName() == QLatin1String("identity")
                                          && e.attribute(QStringLiteral("category")) == QLatin1String("conference")
                                          && e.attribute(QStringLiteral("type")) == QLatin1String("text"))
                                          mucDomain = jid;
                                      if (e.tagName() == QLatin1String("feature")
                                          && e.attribute(QStringLiteral("var")) == QLatin1String(kNsUpload))
                                          uploadService = jid;
                                  }
                                  finishOne();
                              });
                   }
               }
               finishOne();
           });
}

// ---------------------------------------------------------------- profiles

void ImClient::ensureProfiles(const QStringList& ids, bool force, std::function<void()> then)
{
    auto remaining = std::make_shared<int>(1);
    auto finishOne = [remaining, then] {
        if (--*remaining == 0 && then)
            then();
    };
    for (const QString& id : ids) {
        if (id.isEmpty() || (!force && profiles.value(id).known))
            continue;
        ++*remaining;
        const bool inFlight = profileWaiters.contains(id);
        profileWaiters[id].append(finishOne);
        if (inFlight)
            continue;
        sendIq(id + QLatin1Char('@') + domain, QStringLiteral("get"), QStringLiteral("<vCard xmlns='vcard-temp'/>"),
               [this, id](int code, const QDomElement& iq) {
                   Profile p;
                   p.known = true;
                   const QDomElement card = child(iq, "vCard", "vcard-temp");
                   if (code == kOk && !card.isNull()) {
                       p.nick = child(card, "NICKNAME").text().left(256);
                       p.faceUrl = child(child(card, "PHOTO"), "EXTVAL").text().left(2048);
                       if (p.faceUrl.isEmpty())
                           p.faceUrl = child(card, "URL").text().left(2048);
                       p.role = child(card, "ROLE").text().trimmed().toInt();
                       p.level = child(card, "TITLE").text().trimmed().toInt();
                   }
                   profiles.insert(id, p);
                   for (const auto& waiter : profileWaiters.take(id))
                       waiter();
               });
    }
    finishOne();
}

QJsonObject ImClient::profileJson(const QString& id) const
{
    const Profile p = profiles.value(id);
    return QJsonObject{{"user_profile_identifier", id},
                       {"user_profile_nick_name", p.nick},
                       {"user_profile_face_url", p.faceUrl},
                       {"user_profile_level", p.level},
                       {"user_profile_role", p.role}};
}

int ImClient::getUserProfiles(const QByteArray& json, Completion done)
{
    if (state != State::LoggedIn)
        return kErrNotLoggedIn;
    QJsonObject param;
    if (!parseObject(json, param))
        return kErrInvalidParam;
    QStringList ids;
    for (const QJsonValue& v : param.value(QLatin1String("friendship_getprofilelist_param_identifier_array")).toArray()) {
        if (v.isString() && !v.toString().isEmpty())
            ids.append(v.toString().left(256));
    }
    const bool force = param.value(QLatin1String("friendship_getprofilelist_param_force_update")).toBool();
    ensureProfiles(ids, force, [this, ids, done] {
        QJsonArray out;
        for (const QString& id : ids)
            out.append(profileJson(id));
        complete(done, kOk, QString(), compact(out));
    });
    return kOk;
}

// ---------------------------------------------------------------- groups

void ImClient::sendJoinPresence(const QString& groupId, const QString& hello)
{
    sendXml(QStringLiteral("<presence to='%1/%2'><x xmlns='%3'><history maxstanzas='0'/></x><status>%4</status></presence>")
                .arg(esc(roomJid(groupId)), esc(self), kNsMuc, esc(hello)));
}

int ImClient::joinGroup(const QString& groupId, const QString& hello, Completion done)
{
    if (state != State::LoggedIn)
        return kErrNotLoggedIn;
    if (groupId.isEmpty() || groupId.size() > 256 || groupId.contains(QRegExp(QStringLiteral("[@/\\s<>&'\"]"))))
        return kErrInvalidParam;
    auto& room = rooms[groupId];
    if (!room) {
        room = std::make_shared<Room>();
        room->id = groupId;
    }
    if (room->joined) {
        complete(done, kErrAlreadyMember, QStringLiteral("already a member of the group"));
        return kOk;
    }
    if (room->joinDone)
        return kErrInvalidParam;
    room->hello = hello;
    room->joinDone = std::move(done);
    room->joinTimer = new QTimer(this);
    room->joinTimer->setSingleShot(true);
    connect(room->joinTimer, &QTimer::timeout, this,
            [this, groupId] { finishJoin(groupId, kErrTimeout, QStringLiteral("no answer to the join")); });
    room->joinTimer->start(std::min(requestTimeout, kJoinTimeoutMs));
    sendJoinPresence(groupId, hello);
    return kOk;
}

void ImClient::finishJoin(const QString& groupId, int code, const QString& desc)
{
    const auto room = rooms.value(groupId);
    if (!room)
        return;
    if (room->joinTimer) {
        room->joinTimer->deleteLater();
        room->joinTimer = nullptr;
    }
    Completion done = std::exchange(room->joinDone, nullptr);
    if (code != kOk) {
        room->wanted = false;
        if (!room->joined)
            rooms.remove(groupId);
    }
    if (done)
        complete(done, code, desc);
}

int ImClient::quitGroup(const QString& groupId, Completion done)
{
    if (state != State::LoggedIn)
        return kErrNotLoggedIn;
    const auto room = rooms.take(groupId);
    if (!room || (!room->joined && !room->joinDone)) {
        complete(done, kErrNotGroupMember, QStringLiteral("not a member of the group"));
        return kOk;
    }
    if (room->joinDone) {
        delete room->joinTimer;
        complete(room->joinDone, kErrConnectionLost, QStringLiteral("group left"));
    }
    sendXml(QStringLiteral("<presence to='%1/%2' type='unavailable'/>").arg(esc(roomJid(groupId)), esc(self)));
    complete(done, kOk, QString());
    return kOk;
}

void ImClient::handlePresence(const QDomElement& presence)
{
    const QString from = presence.attribute(QStringLiteral("from"));
    const QString groupId = localOf(from);
    const QString nick = resourceOf(from);
    const auto room = rooms.value(groupId);
    if (!room || nick.isEmpty())
        return;
    const QString type = presence.attribute(QStringLiteral("type"));
    if (type == QLatin1String("error")) {
        if (nick == self && room->joinDone)
            finishJoin(groupId, errorCode(presence, kErrNotGroupMember), errorText(presence));
        return;
    }
    const QDomElement x = child(presence, "x", kNsMucUser);
    const QDomElement item = child(x, "item");
    bool isSelf = false;
    for (QDomElement s = x.firstChildElement(QStringLiteral("status")); !s.isNull();
         s = s.nextSiblingElement(QStringLiteral("status")))
        isSelf = isSelf || s.attribute(QStringLiteral("code")) == QLatin1String("110");
    isSelf = isSelf || nick == self;
    if (type == QLatin1String("unavailable")) {
        room->occupants.remove(nick);
        if (isSelf) {
            room->joined = false;
            room->archive.invalidate();
        }
        return;
    }
    auto& occupant = room->occupants[nick];
    if (occupant.since == 0)
        occupant.since = QDateTime::currentSecsSinceEpoch();
    occupant.affiliation = item.attribute(QStringLiteral("affiliation"));
    occupant.role = item.attribute(QStringLiteral("role"));
    if (isSelf && !room->joined) {
        room->joined = true;
        room->wanted = true;
        if (room->joinTime == 0)
            room->joinTime = occupant.since;
        finishJoin(groupId, kOk, QString());
    }
}

void ImClient::fetchRoster(const QString& groupId, RosterHandler handler)
{
    sendIq(domain, QStringLiteral("get"),
           QStringLiteral("<query xmlns='%1' room='%2'/>").arg(GroupRoster::kNamespace, esc(roomJid(groupId))),
           [handler](int code, const QDomElement& iq) {
               if (code != kOk) {
                   handler(errorCode(iq, code), iq.isNull() ? QStringLiteral("no answer") : errorText(iq), {});
                   return;
               }
               handler(kOk, QString(), GroupRoster::fromQuery(child(iq, "query", GroupRoster::kNamespace)));
           });
}

QJsonObject ImClient::memberJson(const QString& groupId, const GroupRoster::Member& m) const
{
    const Profile p = profiles.value(m.userId);
    return QJsonObject{{"group_member_info_identifier", m.userId},
                       {"group_member_info_group_id", groupId},
                       {"group_member_info_join_time", double(m.joinTime)},
                       {"group_member_info_member_role", m.role},
                       {"group_member_info_msg_seq", 0},
                       {"group_member_info_shutup_time", double(m.muteEnd)},
                       {"group_member_info_nick_name", p.nick},
                       {"group_member_info_face_url", p.faceUrl}};
}

int ImClient::getMembers(const QByteArray& json, Completion done)
{
    if (state != State::LoggedIn)
        return kErrNotLoggedIn;
    QJsonObject param;
    if (!parseObject(json, param))
        return kErrInvalidParam;
    const QString groupId = param.value(QLatin1String("group_get_members_info_list_param_group_id")).toString();
    const int offset = std::max(0, param.value(QLatin1String("group_get_members_info_list_param_next_seq")).toInt());
    const auto room = rooms.value(groupId);
    if (!room || !room->joined) {
        complete(done, kErrNotGroupMember, QStringLiteral("not a member of the group"));
        return kOk;
    }
    const QJsonValue filter = param.value(QLatin1String("group_get_members_info_list_param_identifier_array"));
    QStringList wanted;
    for (const QJsonValue& v : filter.toArray())
        wanted.append(v.toString());
    // Every page is cut from a fresh list: members and mutes change between pages.
    fetchRoster(groupId, [this, groupId, offset, filter, wanted, done](int code, const QString& desc,
                                                                         const GroupRoster& roster) {
        if (code != kOk) {
            complete(done, code, desc);
            return;
        }
        const QList<GroupRoster::Member> all = filter.isArray() ? roster.only(wanted) : roster.members();
        const QList<GroupRoster::Member> page = all.mid(offset, kMemberPageSize);
        const int next = offset + page.size() < all.size() ? offset + page.size() : 0;
        QStringList ids;
        for (const auto& m : page)
            ids.append(m.userId);
        ensureProfiles(ids, false, [this, groupId, page, next, done] {
            QJsonArray members;
            for (const auto& m : page)
                members.append(memberJson(groupId, m));
            complete(done, kOk, QString(),
                     compact(QJsonObject{{"group_get_memeber_info_list_result_next_seq", next},
                                         {"group_get_memeber_info_list_result_info_array", members}}));
        });
    });
    return kOk;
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
    auto results = std::make_shared<QVector<QJsonObject>>(ids.size());
    auto remaining = std::make_shared<int>(ids.size() + 1);
    auto finishOne = [this, results, remaining, done] {
        if (--*remaining > 0)
            return;
        QJsonArray out;
        for (const QJsonObject& r : qAsConst(*results))
            out.append(r);
        complete(done, kOk, QString(), compact(out));
    };
    for (int i = 0; i < ids.size(); ++i) {
        const QString groupId = ids.at(i);
        sendIq(roomJid(groupId), QStringLiteral("get"), QStringLiteral("<query xmlns='%1'/>").arg(kNsDiscoInfo),
               [this, groupId, i, results, finishOne](int code, const QDomElement& iq) {
                   (*results)[i] = QJsonObject{{"get_groups_info_result_code", code},
                                               {"get_groups_info_result_desc", code ? errorText(iq) : QString()}};
                   if (code == kOk)
                       (*results)[i].insert(QStringLiteral("get_groups_info_result_info"), [&] {
                           QJsonObject info{{"group_detial_info_group_id", groupId}};
                           const QDomElement query = child(iq, "query", kNsDiscoInfo);
                           info.insert(QStringLiteral("group_detial_info_group_name"),
                                       child(query, "identity").attribute(QStringLiteral("name")));
                           int occupants = 0;
                           for (QDomElement e = query.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
                               if (e.tagName() != QLatin1String("x"))
                                   continue;
                               for (QDomElement f = e.firstChildElement(QStringLiteral("field")); !f.isNull();
                                    f = f.nextSiblingElement(QStringLiteral("field"))) {
                                   const QString var = f.attribute(QStringLiteral("var"));
                                   const QString value = child(f, "value").text();
                                   if (var == QLatin1String("muc#roominfo_description"))
                                       info.insert(QStringLiteral("group_detial_info_introduction"), value);
                                   else if (var == QLatin1String("muc#roominfo_subject"))
                                       info.insert(QStringLiteral("group_detial_info_notification"), value);
                                   else if (var == QLatin1String("muc#roominfo_occupants"))
                                       occupants = value.toInt();
                                   else if (var == QLatin1String("muc#roominfo_avatarhash")
                                            || var == QLatin1String("muc#roominfo_logo"))
                                       info.insert(QStringLiteral("group_detial_info_face_url"), value);
                               }
                           }
                           const auto room = rooms.value(groupId);
                           if (room && room->joined && !room->subject.isEmpty())
                               info.insert(QStringLiteral("group_detial_info_notification"), room->subject);
                           info.insert(QStringLiteral("group_detial_info_member_num"), occupants);
                           info.insert(QStringLiteral("group_detial_info_online_member_num"), occupants);
                           info.insert(QStringLiteral("group_detial_info_max_member_num"), 5000);
                           info.insert(QStringLiteral("group_detial_info_is_shutup_all"), false);
                           return info;
                       }());
                   if (code != kOk) {
                       finishOne();
                       return;
                   }
                   // Counts, owner and the group-wide mute come from the member list,
                   // which only members may read; others keep the public figures.
                   fetchRoster(groupId, [i, results, finishOne](int c, const QString&, const GroupRoster& roster) {
                       if (c == kOk) {
                           QJsonObject info = (*results)[i].value(QLatin1String("get_groups_info_result_info")).toObject();
                           info.insert(QStringLiteral("group_detial_info_member_num"), roster.members().size());
                           info.insert(QStringLiteral("group_detial_info_online_member_num"), roster.onlineCount());
                           info.insert(QStringLiteral("group_detial_info_owener_identifier"), roster.owner());
                           info.insert(QStringLiteral("group_detial_info_is_shutup_all"), roster.mutedAll());
                           (*results)[i].insert(QStringLiteral("get_groups_info_result_info"), info);
                       }
                       finishOne();
                   });
               });
    }
    finishOne();
    return kOk;
}

// ---------------------------------------------------------------- messages

bool ImClient::isTrustedSender(const QString& nick) const
{
    // The room itself (empty nick) can only speak through the server; the
    // nick rule makes a nick equal to its owner's user id.
    return nick.isEmpty() || serviceAccounts.contains(nick);
}

QStringList ImClient::trustedSenders() const
{
    return serviceAccounts + QStringList{QString()};
}

QJsonObject ImClient::messageJson(const QString& groupId, const ArchivedMessage& m, int status) const
{
    QJsonObject o{{"message_conv_id", groupId},
                  {"message_conv_type", 2},
                  {"message_sender", m.sender},
                  {"message_msg_id", m.msgId},
                  {"message_unique_id", double(m.id)},
                  {"message_seq", double(m.id)},
                  {"message_rand", 0},
                  {"message_client_time", double(m.clientTime)},
                  {"message_server_time", double(m.id ? qint64(m.id / 1000000) : m.clientTime)},
                  {"message_is_from_self", !m.sender.isEmpty() && m.sender == self},
                  {"message_status", status},
                  {"message_sender_profile", profileJson(m.sender)},
                  {"message_elem_array", m.elems}};
    if (!m.atUsers.isEmpty())
        o.insert(QStringLiteral("message_group_at_user_array"), m.atUsers);
    if (!m.cloudCustom.isEmpty())
        o.insert(QStringLiteral("message_cloud_custom_str"), m.cloudCustom);
    return o;
}

bool ImClient::parseStanzaMessage(const QString& groupId, const QDomElement& message, const QString& nick, quint64 id,
                                  ArchivedMessage& out, bool* isRetraction, quint64* target)
{
    out.id = id;
    out.sender = nick;
    out.msgId = message.attribute(QStringLiteral("id")).left(128);
    *isRetraction = false;
    const QDomElement applyTo = child(message, "apply-to", kNsFasten);
    if (!applyTo.isNull() && !child(applyTo, "retract", kNsRetract).isNull()) {
        bool ok = false;
        *target = applyTo.attribute(QStringLiteral("id")).toULongLong(&ok);
        *isRetraction = ok;
        return ok;
    }
    QString why;
    const QDomElement tips = child(message, "tips", tipsNamespace());
    if (!tips.isNull()) {
        if (!isTrustedSender(nick)) {
            log("warning", QStringLiteral("group tips from %1 in %2 dropped").arg(nick, groupId));
            return false;
        }
        QJsonObject tip, cleaned;
        const QByteArray tipText = tips.text().toUtf8();
        if (tipText.size() > MessageCodec::kMaxPayloadBytes || !StrictJson::hasUniqueKeys(tipText)
            || !parseObject(tipText, tip)
            || !MessageCodec::cleanTips(tip, groupId, cleaned)) {
            log("warning", QStringLiteral("malformed group tips in %1 dropped").arg(groupId));
            return false;
        }
        out.elems = QJsonArray{cleaned};
        out.clientTime = qint64(id / 1000000);
        return true;
    }
    const QDomElement payload = child(message, "payload", MessageCodec::payloadNamespace());
    if (payload.isNull() || nick.isEmpty())
        return false;
    if (!MessageCodec::decodePayload(payload.text().toUtf8(), out.elems, out.atUsers, out.cloudCustom, out.clientTime,
                                     &why)) {
        log("warning", QStringLiteral("message from %1 in %2 dropped: %3").arg(nick, groupId, why));
        return false;
    }
    // The role the server stamped, not the one the sender claims.
    out.cloudCustom = SenderRole::withAdminIdentity(out.cloudCustom, SenderRole::fromStanza(message));
    return true;
}

void ImClient::handleMessage(const QDomElement& message)
{
    const QDomElement result = child(message, "result", kNsMam);
    if (!result.isNull()) {
        handleArchivedResult(result);
        return;
    }
    const QString from = message.attribute(QStringLiteral("from"));
    const QString groupId = localOf(from);
    const QString nick = resourceOf(from);
    const QString type = message.attribute(QStringLiteral("type"));
    const QString id = message.attribute(QStringLiteral("id"));
    if (type == QLatin1String("error")) {
        if (sends.contains(id))
            completeSend(id, errorCode(message, kErrNotAllowed), errorText(message), 0);
        return;
    }
    const auto room = rooms.value(groupId);
    if (type != QLatin1String("groupchat") || !room)
        return;
    const QDomElement subject = child(message, "subject");
    if (!subject.isNull() && child(message, "body").isNull()) {
        room->subject = subject.text().left(4096);
        return;
    }
    handleLiveMessage(groupId, nick, message);
}

void ImClient::handleLiveMessage(const QString& groupId, const QString& nick, const QDomElement& message)
{
    quint64 archiveId = 0;
    for (QDomElement e = message.firstChildElement(QStringLiteral("stanza-id")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("stanza-id"))) {
        if (e.namespaceURI() == QLatin1String(kNsSid) && e.attribute(QStringLiteral("by")) == roomJid(groupId))
            archiveId = e.attribute(QStringLiteral("id")).toULongLong();
    }
    if (archiveId == 0) {
        log("warning", QStringLiteral("message without archive id in %1 dropped").arg(groupId));
        return;
    }
    const QString stanzaId = message.attribute(QStringLiteral("id"));
    const auto pending = sends.value(stanzaId);
    if (pending && nick == self && pending->groupId == groupId) {
        // The sender sees its own message with the role the others see.
        if (!pending->isRetraction)
            pending->message.cloudCustom =
                SenderRole::withAdminIdentity(pending->message.cloudCustom, SenderRole::fromStanza(message));
        completeSend(stanzaId, kOk, QString(), archiveId);
        if (!pending->isRetraction)
            return;
    }
    ArchivedMessage m;
    bool isRetraction = false;
    quint64 target = 0;
    if (!parseStanzaMessage(groupId, message, nick, archiveId, m, &isRetraction, &target))
        return;
    if (isRetraction) {
        handleRetraction(groupId, target, nick, archiveId);
        return;
    }
    const auto room = rooms.value(groupId);
    room->archive.add(m);
    if (m.elems.size() == 1 && m.elems.at(0).toObject().value(QLatin1String("elem_type")).toInt() == 5) {
        const QJsonObject tip = m.elems.at(0).toObject();
        if (onTips) {
            auto fn = onTips;
            const QByteArray json = compact(QJsonArray{tip});
            post([fn, json] { fn(json); });
        }
    }
    queueDelivery(groupId, m);
}

void ImClient::queueDelivery(const QString& groupId, const ArchivedMessage& m)
{
    deliveries.append({groupId, m});
    pumpDeliveries();
}

void ImClient::pumpDeliveries()
{
    // Deliveries keep their order: a message waits for its sender's profile,
    // and every later one waits with it.
    QJsonArray batch;
    while (!deliveries.isEmpty()) {
        const auto& head = deliveries.first();
        if (!head.second.sender.isEmpty() && !profiles.value(head.second.sender).known) {
            ensureProfiles({head.second.sender}, false, [this] { pumpDeliveries(); });
            break;
        }
        batch.append(messageJson(head.first, head.second, kStatusSent));
        deliveries.removeFirst();
    }
    if (!batch.isEmpty() && onNewMessages) {
        auto fn = onNewMessages;
        const QByteArray json = compact(batch);
        post([fn, json] { fn(json); });
    }
}

void ImClient::handleRetraction(const QString& groupId, quint64 target, const QString& by, quint64 at)
{
    const auto room = rooms.value(groupId);
    if (!room)
        return;
    room->archive.addRetraction(target, by, at);
    const ArchivedMessage* known = room->archive.find(target);
    if (known) {
        if (room->archive.isRevoked(*known, trustedSenders(), revokeWindow))
            announceRevoke(groupId, *known);
        else
            log("warning", QStringLiteral("take-back of %1 by %2 in %3 ignored").arg(target).arg(by, groupId));
        return;
    }
    // Not seen here: read it from the archive to learn who wrote it.
    const QString queryId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto found = std::make_shared<ArchivedMessage>();
    mamQueries.insert(queryId, [this, groupId, found](const QDomElement& result) {
        const QDomElement forwarded = child(result, "forwarded", "urn:xmpp:forward:0");
        const QDomElement inner = child(forwarded, "message");
        bool isRetraction = false;
        quint64 t = 0;
        ArchivedMessage m;
        if (parseStanzaMessage(groupId, inner, resourceOf(inner.attribute(QStringLiteral("from"))),
                               result.attribute(QStringLiteral("id")).toULongLong(), m, &isRetraction, &t)
            && !isRetraction)
            *found = m;
    });
    sendIq(roomJid(groupId), QStringLiteral("set"),
           QStringLiteral("<query xmlns='%1' queryid='%2'><set xmlns='%3'><max>1</max><before>%4</before></set></query>")
               .arg(kNsMam, queryId, kNsRsm)
               .arg(target + 1),
           [this, groupId, target, found, queryId](int, const QDomElement&) {
               mamQueries.remove(queryId);
               const auto r = rooms.value(groupId);
               if (!r || found->id != target)
                   return;
               r->archive.add(*found);
               if (r->archive.isRevoked(*found, trustedSenders(), revokeWindow))
                   announceRevoke(groupId, *found);
           });
}

void ImClient::announceRevoke(const QString& groupId, const ArchivedMessage& m)
{
    if (!onRevoked)
        return;
    const QJsonObject locator{{"message_locator_conv_id", groupId},
                              {"message_locator_conv_type", 2},
                              {"message_locator_is_revoked", true},
                              {"message_locator_time", double(m.id / 1000000)},
                              {"message_locator_seq", double(m.id)},
                              {"message_locator_is_self", m.sender == self},
                              {"message_locator_rand", 0},
                              {"message_locator_unique_id", double(m.id)}};
    auto fn = onRevoked;
    const QByteArray json = compact(QJsonArray{locator});
    post([fn, json] { fn(json); });
}

int ImClient::sendMessage(const QString& convId, int convType, const QByteArray& json, Completion done)
{
    if (state != State::LoggedIn)
        return kErrNotLoggedIn;
    QJsonObject param;
    if (convType != 2 || !parseObject(json, param))
        return kErrInvalidParam;
    auto send = std::make_shared<PendingSend>();
    send->groupId = convId;
    send->done = std::move(done);
    send->stanzaId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ArchivedMessage& m = send->message;
    m.sender = self;
    m.msgId = send->stanzaId;
    m.clientTime = QDateTime::currentSecsSinceEpoch();
    QString why;
    const QJsonValue cloud = param.value(QLatin1String("message_cloud_custom_str"));
    if (!MessageCodec::cleanElems(param.value(QLatin1String("message_elem_array")).toArray(), true, m.elems, &why)
        || !(cloud.isUndefined() || cloud.isString())) {
        log("warning", QStringLiteral("send refused: ") + why);
        return kErrInvalidParam;
    }
    m.cloudCustom = cloud.toString();
    for (const QJsonValue& v : param.value(QLatin1String("message_group_at_user_array")).toArray()) {
        if (v.isString())
            m.atUsers.append(v);
    }
    const auto room = rooms.value(convId);
    if (!room || !room->joined) {
        // A group we are in but cannot reach while the connection is down is
        // not a lost membership: the caller tells the user something else.
        const bool offline = room && !client->isConnected();
        complete(send->done, offline ? kErrOffline : kErrNotGroupMember,
                 offline ? QStringLiteral("not connected to the IM server") : QStringLiteral("not a member of the group"),
                 compact(messageJson(convId, m, kStatusFailed)));
        return kOk;
    }
    sends.insert(send->stanzaId, send);
    send->timer = new QTimer(this);
    send->timer->setSingleShot(true);
    const QString stanzaId = send->stanzaId;
    connect(send->timer, &QTimer::timeout, this,
            [this, stanzaId] { completeSend(stanzaId, kErrTimeout, QStringLiteral("no answer from the server"), 0); });
    // Uploads count against the same time-out as the send itself.
    send->timer->start(requestTimeout);
    uploadImages(send, 0);
    return kOk;
}

void ImClient::uploadImages(std::shared_ptr<PendingSend> send, int index)
{
    if (!sends.contains(send->stanzaId))
        return; // already completed (time-out, lost connection)
    QJsonArray& elems = send->message.elems;
    while (index < elems.size() && elems.at(index).toObject().value(QLatin1String("elem_type")).toInt() != 1)
        ++index;
    if (index >= elems.size()) {
        transmit(send);
        return;
    }
    const QString path = elems.at(index).toObject().value(QLatin1String("image_elem_orig_path")).toString();
    auto file = std::make_shared<QFile>(path);
    if (uploadService.isEmpty() || !file->open(QIODevice::ReadOnly)) {
        completeSend(send->stanzaId, kErrInvalidParam, QStringLiteral("cannot upload ") + path, 0);
        return;
    }
    // The file checked is the one already open, the one that is sent.
    QString mime;
    if (!PictureFile::inspect(file.get(), &mime)) {
        completeSend(send->stanzaId, kErrNotAPicture, QStringLiteral("not a picture: ") + QFileInfo(path).fileName(),
                     0);
        return;
    }
    const QString xml = QStringLiteral("<request xmlns='%1' filename='%2' size='%3' content-type='%4'/>")
                            .arg(kNsUpload, esc(QFileInfo(path).fileName()), QString::number(file->size()), esc(mime));
    sendIq(uploadService, QStringLiteral("get"), xml, [this, send, index, file, mime](int code, const QDomElement& iq) {
        const QDomElement slot = child(iq, "slot", kNsUpload);
        const QUrl put(child(slot, "put").attribute(QStringLiteral("url")));
        const QString get = child(slot, "get").attribute(QStringLiteral("url"));
        if (code != kOk || !put.isValid() || get.isEmpty()) {
            completeSend(send->stanzaId, code ? code : kErrNotAllowed, QStringLiteral("no upload slot"), 0);
            return;
        }
        QNetworkRequest request(put);
        request.setSslConfiguration(ssl);
        request.setHeader(QNetworkRequest::ContentTypeHeader, mime);
        QNetworkReply* reply = network->put(request, file.get());
        connect(reply, &QNetworkReply::finished, this, [this, send, index, file, reply, get] {
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (reply->error() != QNetworkReply::NoError || (status != 200 && status != 201)) {
                completeSend(send->stanzaId, kErrConnectFailed, QStringLiteral("upload failed: ") + reply->errorString(),
                             0);
                return;
            }
            send->localPaths.append(QJsonArray{index, file->fileName()});
            // The server makes no thumbnails: all three sizes name the one file.
            send->message.elems[index] = QJsonObject{{"elem_type", 1},
                                                     {"image_elem_orig_url", get},
                                                     {"image_elem_thumb_url", get},
                                                     {"image_elem_large_url", get}};
            uploadImages(send, index + 1);
        });
    });
}

void ImClient::transmit(std::shared_ptr<PendingSend> send)
{
    const ArchivedMessage& m = send->message;
    const QByteArray payload = MessageCodec::encodePayload(m.elems, m.atUsers, m.cloudCustom, m.clientTime);
    if (payload.size() > MessageCodec::kMaxPayloadBytes) {
        completeSend(send->stanzaId, kErrInvalidParam, QStringLiteral("message too large"), 0);
        return;
    }
    const QString xml =
        QStringLiteral("<message type='groupchat' to='%1' id='%2'><body>%3</body><payload xmlns='%4'>%5</payload></message>")
            .arg(esc(roomJid(send->groupId)), send->stanzaId, esc(MessageCodec::readableText(m.elems)),
                 MessageCodec::payloadNamespace(), esc(QString::fromUtf8(payload)));
    send->transmitted = true;
    if (!sendXml(xml))
        completeSend(send->stanzaId, kErrConnectionLost, QStringLiteral("connection lost"), 0);
}

void ImClient::completeSend(const QString& stanzaId, int code, const QString& desc, quint64 archiveId)
{
    const auto send = sends.take(stanzaId);
    if (!send)
        return;
    if (send->timer)
        send->timer->deleteLater();
    if (send->isRetraction) {
        complete(send->done, code == kErrNotAllowed ? kErrRevokeTooLate : code, desc);
        return;
    }
    send->message.id = archiveId;
    if (code == kOk) {
        if (const auto room = rooms.value(send->groupId))
            room->archive.add(send->message);
    }
    QJsonObject out = messageJson(send->groupId, send->message, code == kOk ? kStatusSent : kStatusFailed);
    // The sender keeps seeing where its pictures came from.
    QJsonArray elems = out.value(QLatin1String("message_elem_array")).toArray();
    for (const QJsonValue& v : qAsConst(send->localPaths)) {
        const int index = v.toArray().at(0).toInt();
        QJsonObject e = elems.at(index).toObject();
        e.insert(QStringLiteral("image_elem_orig_path"), v.toArray().at(1).toString());
        elems[index] = e;
    }
    out.insert(QStringLiteral("message_elem_array"), elems);
    complete(send->done, code, desc, compact(out));
}

int ImClient::revokeMessage(const QString& convId, int convType, const QByteArray& json, Completion done)
{
    if (state != State::LoggedIn)
        return kErrNotLoggedIn;
    QJsonObject msg;
    if (convType != 2 || !parseObject(json, msg))
        return kErrInvalidParam;
    quint64 id = readId(msg.value(QLatin1String("message_unique_id")));
    if (id == 0)
        id = readId(msg.value(QLatin1String("message_seq")));
    if (id == 0)
        return kErrInvalidParam;
    const auto room = rooms.value(convId);
    const ArchivedMessage* known = room ? room->archive.find(id) : nullptr;
    const QString sender = known ? known->sender : msg.value(QLatin1String("message_sender")).toString();
    if (sender != self) {
        complete(done, kErrNotAllowed, QStringLiteral("only own messages can be taken back"));
        return kOk;
    }
    const qint64 sentAt = qint64(id / 1000000);
    if (QDateTime::currentSecsSinceEpoch() - sentAt > revokeWindow) {
        complete(done, kErrRevokeTooLate, QStringLiteral("the message is too old to be taken back"));
        return kOk;
    }
    if (!room || !room->joined) {
        complete(done, kErrNotGroupMember, QStringLiteral("not a member of the group"));
        return kOk;
    }
    auto send = std::make_shared<PendingSend>();
    send->groupId = convId;
    send->isRetraction = true;
    send->done = std::move(done);
    send->stanzaId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    sends.insert(send->stanzaId, send);
    send->timer = new QTimer(this);
    send->timer->setSingleShot(true);
    const QString stanzaId = send->stanzaId;
    connect(send->timer, &QTimer::timeout, this,
            [this, stanzaId] { completeSend(stanzaId, kErrTimeout, QStringLiteral("no answer from the server"), 0); });
    send->timer->start(requestTimeout);
    const QString xml = QStringLiteral("<message type='groupchat' to='%1' id='%2'><body>This message was taken back</body>"
                                       "<apply-to xmlns='%3' id='%4'><retract xmlns='%5'/></apply-to></message>")
                            .arg(esc(roomJid(convId)), stanzaId, kNsFasten)
                            .arg(id)
                            .arg(kNsRetract);
    if (!sendXml(xml))
        completeSend(stanzaId, kErrConnectionLost, QStringLiteral("connection lost"), 0);
    return kOk;
}

// ---------------------------------------------------------------- history

void ImClient::handleArchivedResult(const QDomElement& result)
{
    const auto handler = mamQueries.value(result.attribute(QStringLiteral("queryid")));
    if (handler)
        handler(result);
}

int ImClient::getMessages(const QString& convId, int convType, const QByteArray& json, Completion done)
{
    if (state != State::LoggedIn)
        return kErrNotLoggedIn;
    QJsonObject param;
    if (convType != 2 || !parseObject(json, param) || convId.isEmpty())
        return kErrInvalidParam;
    int count = param.value(QLatin1String("msg_getmsglist_param_count")).toInt();
    count = std::clamp(count <= 0 ? 20 : count, 1, 1000);
    quint64 anchor = 0;
    bool inclusive = false;
    const QJsonValue last = param.value(QLatin1String("msg_getmsglist_param_last_msg"));
    if (last.isObject()) {
        anchor = readId(last.toObject().value(QLatin1String("message_seq")));
        if (anchor == 0)
            anchor = readId(last.toObject().value(QLatin1String("message_unique_id")));
    } else if (param.contains(QLatin1String("msg_getmsglist_param_last_msg_seq"))) {
        anchor = readId(param.value(QLatin1String("msg_getmsglist_param_last_msg_seq")));
        inclusive = true;
        if (anchor == 0) {
            complete(done, kOk, QString(), "[]");
            return kOk;
        }
    }
    auto& room = rooms[convId];
    if (!room) {
        room = std::make_shared<Room>();
        room->id = convId;
    }
    scanArchive(convId, anchor, inclusive, count, std::move(done));
    return kOk;
}

void ImClient::scanArchive(const QString& groupId, quint64 anchor, bool inclusive, int count, Completion done)
{
    const auto room = rooms.value(groupId);
    if (!room) {
        complete(done, kErrNotGroupMember, QStringLiteral("group left"));
        return;
    }
    RoomArchive& archive = room->archive;
    // Enough when the answer lies entirely inside the covered range.
    const QList<ArchivedMessage> answer = archive.below(anchor, inclusive, count);
    const bool enough = archive.isValid()
                        && (archive.isComplete()
                            || (answer.size() == count && answer.last().id >= archive.oldestCovered()));
    if (enough) {
        replyHistory(groupId, anchor, inclusive, count, done);
        return;
    }
    // Read one more page backwards from what is covered.
    const QString queryId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto page = std::make_shared<QList<std::pair<QString, QDomElement>>>();
    mamQueries.insert(queryId, [page](const QDomElement& result) {
        page->append({result.attribute(QStringLiteral("id")), result});
    });
    const QString before = archive.isValid() ? QString::number(archive.oldestCovered()) : QString();
    sendIq(roomJid(groupId), QStringLiteral("set"),
           QStringLiteral("<query xmlns='%1' queryid='%2'><set xmlns='%3'><max>%4</max><before>%5</before></set></query>")
               .arg(kNsMam, queryId, kNsRsm)
               .arg(kMamPage)
               .arg(before),
           [this, groupId, anchor, inclusive, count, done, page, queryId](int code, const QDomElement& iq) {
               mamQueries.remove(queryId);
               const auto r = rooms.value(groupId);
               if (code != kOk || !r) {
                   complete(done, code ? code : kErrNotGroupMember, errorText(iq));
                   return;
               }
               quint64 oldest = 0;
               for (const auto& entry : qAsConst(*page)) {
                   const quint64 id = entry.first.toULongLong();
                   if (id == 0)
                       continue;
                   oldest = oldest == 0 ? id : std::min(oldest, id);
                   const QDomElement inner = child(child(entry.second, "forwarded", "urn:xmpp:forward:0"), "message");
                   ArchivedMessage m;
                   bool isRetraction = false;
                   quint64 target = 0;
                   if (!parseStanzaMessage(groupId, inner, resourceOf(inner.attribute(QStringLiteral("from"))), id, m,
                                           &isRetraction, &target))
                       continue;
                   if (isRetraction)
                       r->archive.addRetraction(target, m.sender, id);
                   else
                       r->archive.add(m);
               }
               const QDomElement fin = child(iq, "fin", kNsMam);
               const bool reachedStart = fin.attribute(QStringLiteral("complete")) == QLatin1String("true")
                                         || page->size() < kMamPage;
               if (oldest == 0 && !reachedStart) {
                   complete(done, kErrNotAllowed, QStringLiteral("archive answered without messages"));
                   return;
               }
               r->archive.extendCoverage(oldest, reachedStart);
               scanArchive(groupId, anchor, inclusive, count, done);
           });
}

void ImClient::replyHistory(const QString& groupId, quint64 anchor, bool inclusive, int count, const Completion& done)
{
    const auto room = rooms.value(groupId);
    const QList<ArchivedMessage> list = room->archive.below(anchor, inclusive, count);
    QStringList senders;
    for (const ArchivedMessage& m : list)
        senders.append(m.sender);
    // Without a live session the archive cannot hear of later take-backs.
    if (!room->joined)
        room->archive.invalidate();
    ensureProfiles(senders, false, [this, groupId, list, done] {
        const auto r = rooms.value(groupId);
        QJsonArray out;
        for (const ArchivedMessage& m : list) {
            const bool revoked = r && r->archive.isRevoked(m, trustedSenders(), revokeWindow);
            out.append(messageJson(groupId, m, revoked ? kStatusRevoked : kStatusSent));
        }
        complete(done, kOk, QString(), compact(out));
    });
}

// ---------------------------------------------------------------- test entry point

void ImClient::setUpForTest(const QString& user, const QString& mucService, const QStringList& accounts)
{
    self = user;
    mucDomain = mucService;
    serviceAccounts = accounts;
    if (!tap) {
        // Requests need the tap to note their ids; without a client they fail at once.
        tap = new StanzaTap;
        tap->setParent(this);
    }
}

void ImClient::receiveForTest(const QDomElement& stanza)
{
    const QString groupId = localOf(stanza.attribute(QStringLiteral("from")));
    auto& room = rooms[groupId];
    if (!room) {
        room = std::make_shared<Room>();
        room->id = groupId;
        room->joined = true;
    }
    if (stanza.tagName() == QLatin1String("presence"))
        handlePresence(stanza);
    else if (stanza.tagName() == QLatin1String("message"))
        handleMessage(stanza);
}
