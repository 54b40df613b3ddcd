#include "velmoclient/velmo_http_request.h"

#include "velmoclient/api_manager.h"
#include "velmoclient/redact_secrets.h"
#include "velmoclient/velmo_request_signer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QThread>
#include <QThreadStorage>
#include <QUrl>
#include <vllog2/vllog2.h>

#include <atomic>

namespace {

int g_defaultTimeoutMs = 15000;
const QString kToken = QStringLiteral("token");

// Reading and parsing the CA file costs more than sending a request, so the
// TLS set-up is kept and built again only when the file's path or time of
// change differs from the one it was built from.
QSslConfiguration platformTls(bool trustSystemCas)
{
    struct Built {
        QString path;
        QDateTime modified;
        QSslConfiguration platformOnly;
        QSslConfiguration withSystem;
    };
    static QMutex mutex;
    static Built built;
    const ApiManager* api = ApiManager::getInstance();
    const QString path = api->environment().caCertificate;
    const QDateTime modified = QFileInfo(path).lastModified();
    QMutexLocker lock(&mutex);
    if (built.path != path || built.modified != modified) {
        // A named CA that cannot be read leaves nothing to trust for the
        // platform, so those requests fail rather than fall back to the system.
        const QList<QSslCertificate> cas = api->caCertificates();
        built.path = path;
        built.modified = modified;
        built.platformOnly = QSslConfiguration::defaultConfiguration();
        built.withSystem = built.platformOnly;
        built.platformOnly.setCaCertificates(cas);
        built.withSystem.setCaCertificates(built.withSystem.caCertificates() + cas);
    }
    return trustSystemCas ? built.withSystem : built.platformOnly;
}

void setParam(VelmoHttpRequest::Params& params, const QString& key, const QString& value)
{
    for (auto& p : params) {
        if (p.first == key) {
            p.second = value;
            return;
        }
    }
    params.append({key, value});
}

QString findParam(const VelmoHttpRequest::Params& params, const QString& key)
{
    for (const auto& p : params) {
        if (p.first == key)
            return p.second;
    }
    return QString();
}

QByteArray encodeParams(const VelmoHttpRequest::Params& params)
{
    QByteArray out;
    for (const auto& p : params) {
        if (!out.isEmpty())
            out.append('&');
        out += VelmoRequestSigner::percentEncode(p.first) + '=' + VelmoRequestSigner::percentEncode(p.second);
    }
    return out;
}

QThreadStorage<QPointer<QNetworkAccessManager>>& threadManagers()
{
    static QThreadStorage<QPointer<QNetworkAccessManager>> managers;
    return managers;
}

// Set while the application's network is closed and the application has not
// yet reached the point where it reports closingDown().
std::atomic<bool> g_applicationNetworkClosed{false};

// Deletes the calling thread's manager, and with it the replies still on
// their way, without an answer: no request's handler runs in the middle of
// a teardown.
void deleteThreadManager()
{
    QPointer<QNetworkAccessManager>& manager = threadManagers().localData();
    if (!manager)
        return;
    const int dropped = manager->findChildren<QNetworkReply*>().size();
    if (dropped > 0)
        VLOG_INFO("http") << "network closed with " << dropped << " requests on their way";
    delete manager.data();
}

// Runs in the application object's destructor, before its children go. A
// manager deleted later among those children, once the application has
// wound down, with a request still on its way leaves objects of Qt's
// network thread behind (the thread, its connections and proxies): leaks
// that fail a sanitizer run at its very end.
void closeWithApplication()
{
    g_applicationNetworkClosed = true;
    deleteThreadManager();
    // From here on the application reports closingDown(); one made later
    // starts with its network open.
    g_applicationNetworkClosed = false;
}

void closeWhenApplicationGoes()
{
    qRemovePostRoutine(closeWithApplication);
    qAddPostRoutine(closeWithApplication);
}

} // namespace

VelmoHttpRequest::VelmoHttpRequest(QObject* parent)
    : QObject(parent)
    , timeoutMs_(g_defaultTimeoutMs)
{
}

// Replies still on their way would otherwise call back into a dead object.
VelmoHttpRequest::~VelmoHttpRequest()
{
    for (QNetworkReply* reply : qAsConst(pending_)) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

QString VelmoHttpRequest::domain() const { return QString(); }
QString VelmoHttpRequest::path() const { return QString(); }
qint64 VelmoHttpRequest::getTimestamp() { return QDateTime::currentMSecsSinceEpoch(); }
void VelmoHttpRequest::parseResponse(const QJsonValue&) {}
void VelmoHttpRequest::handleResponse(QByteArray&, QNetworkReply*) {}
void VelmoHttpRequest::onBeforeGenerateAuthOfPostData(const QString&, QString&) {}

bool VelmoHttpRequest::handleResponse2(QNetworkReply* reply)
{
    QByteArray body = reply->readAll();
    handleResponse(body, reply);
    return true;
}

void VelmoHttpRequest::clear()
{
    query_.clear();
    form_.clear();
    headers_.clear();
}

void VelmoHttpRequest::addQuery(const QString& key, const QString& value) { setParam(query_, key, value); }
void VelmoHttpRequest::addPostData(const QString& key, const QString& value) { setParam(form_, key, value); }
void VelmoHttpRequest::addRawHeader(const QString& key, const QString& value) { setParam(headers_, key, value); }
void VelmoHttpRequest::setAuthInQueryItem(bool inQuery) { authInQuery_ = inQuery; }
void VelmoHttpRequest::setTimeoutMs(int ms) { timeoutMs_ = ms; }
void VelmoHttpRequest::setDefaultTimeoutMs(int ms) { g_defaultTimeoutMs = ms; }

QNetworkAccessManager* VelmoHttpRequest::network()
{
    // One manager per thread keeps replies on the thread that asked. The
    // application thread's one is a child of the application and is closed
    // just before the application goes; from then on no request could go
    // out, so none is made.
    QPointer<QNetworkAccessManager>& manager = threadManagers().localData();
    if (!manager) {
        // While the application object is destroyed instance() is already
        // null; closingDown() says so from then on.
        if (QCoreApplication::closingDown())
            return nullptr;
        QObject* owner = QCoreApplication::instance();
        const bool applicationThread = owner && owner->thread() == QThread::currentThread();
        if (applicationThread && g_applicationNetworkClosed)
            return nullptr;
        manager = new QNetworkAccessManager(applicationThread ? owner : nullptr);
        if (applicationThread)
            closeWhenApplicationGoes();
    }
    return manager;
}

void VelmoHttpRequest::closeNetwork()
{
    const QObject* application = QCoreApplication::instance();
    if (!application || application->thread() != QThread::currentThread())
        return;
    g_applicationNetworkClosed = true;
    closeWhenApplicationGoes();
    deleteThreadManager();
}

QNetworkReply* VelmoHttpRequest::get() { return send("GET"); }
QNetworkReply* VelmoHttpRequest::post() { return send("POST"); }

QNetworkReply* VelmoHttpRequest::send(const QByteArray& method)
{
    QByteArray body;
    const QNetworkRequest request = buildRequest(method, body);
    QNetworkAccessManager* manager = network();
    if (!manager) {
        VLOG_WARNING("http") << "application ending, not sent: " << method << " "
                             << redactSecrets(request.url().toString());
        return nullptr;
    }
    VLOG_INFO("http") << method << " " << redactSecrets(request.url().toString());
    QNetworkReply* reply = method == "GET" ? manager->get(request) : manager->post(request, body);
    pending_.insert(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply]() { onFinished(reply); });
    if (maxReplyBytes_ > 0) {
        const qint64 limit = maxReplyBytes_;
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64) {
            if (received > limit)
                reply->abort();
        });
    }
    // The manager may delete its replies first when the program ends.
    connect(reply, &QObject::destroyed, this, [this, reply]() { pending_.remove(reply); });
    return reply;
}

void VelmoHttpRequest::onFinished(QNetworkReply* reply)
{
    pending_.remove(reply);
    handleResponse2(reply);
    reply->deleteLater();
}

QNetworkRequest VelmoHttpRequest::buildRequest(const QByteArray& method, QByteArray& body)
{
    Params form;
    for (const auto& field : qAsConst(form_)) {
        QString value = field.second;
        onBeforeGenerateAuthOfPostData(field.first, value);
        form.append({field.first, value});
    }
    Params query = query_;
    const QString urlPath = path();
    QUrl url(domain() + urlPath);
    QNetworkRequest request;
    sign(method, url.path(QUrl::FullyEncoded), query, form, request);
    if (!query.isEmpty())
        url.setQuery(QString::fromLatin1(encodeParams(query)), QUrl::StrictMode);
    request.setUrl(url);
    for (const auto& h : qAsConst(headers_))
        request.setRawHeader(h.first.toUtf8(), h.second.toUtf8());
    if (method == "POST") {
        body = encodeParams(form);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    }
    request.setTransferTimeout(timeoutMs_);
    applyTls(request);
    return request;
}

// Only requests that carry the short token are signed: the token is the
// key, and pages outside the platform never see either.
void VelmoHttpRequest::sign(const QByteArray& method, const QString& urlPath, Params& query, const Params& form,
                            QNetworkRequest& request)
{
    QString token = findParam(form, kToken);
    if (token.isEmpty())
        token = findParam(query, kToken);
    if (token.isEmpty())
        return;
    const qint64 timestamp = getTimestamp();
    const QString nonce = VelmoRequestSigner::newNonce();
    const QString decodedPath = QUrl::fromPercentEncoding(urlPath.toUtf8());
    const QString signature = VelmoRequestSigner::sign(token, QString::fromLatin1(method), decodedPath,
                                                       query + form, timestamp, nonce);
    if (authInQuery_) {
        setParam(query, QStringLiteral("vts"), QString::number(timestamp));
        setParam(query, QStringLiteral("vnonce"), nonce);
        setParam(query, QStringLiteral("vsig"), signature);
        return;
    }
    request.setRawHeader("X-Velmo-Timestamp", QByteArray::number(timestamp));
    request.setRawHeader("X-Velmo-Nonce", nonce.toLatin1());
    request.setRawHeader("X-Velmo-Signature", signature.toLatin1());
}

// Certificates are always verified; errors are never ignored, so a bad
// certificate ends as a transport failure of the reply.
void VelmoHttpRequest::applyTls(QNetworkRequest& request) const
{
    if (request.url().scheme() != QLatin1String("https"))
        return;
    if (ApiManager::getInstance()->environment().caCertificate.isEmpty())
        return;
    request.setSslConfiguration(tlsConfiguration(trustSystemCas_));
}

QSslConfiguration VelmoHttpRequest::tlsConfiguration(bool trustSystemCas)
{
    return platformTls(trustSystemCas);
}
