#include "api_test_env.h"

#include "crypto.h"
#include "request_signature.h"
#include "seeder.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTimer>

#include <condition_variable>
#include <thread>

namespace {

bool runOpenssl(const QString& dir, const QStringList& arguments, QString* error)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start("openssl", arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        *error = "openssl failed: " + process.readAllStandardError();
        return false;
    }
    return true;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

void readEnvelope(ApiTestEnv::Reply* result)
{
    const QJsonObject envelope = QJsonDocument::fromJson(result->body).object();
    result->error = envelope.value("error").toInt(-1);
    result->msg = envelope.value("msg").toString();
    result->data = envelope.value("data");
}

// One request over a connection of its own from `from`, written once the
// gate opens. The reply is read until the service closes the connection.
class RawExchange {
public:
    RawExchange(const ApiTestEnv::Prepared& request, const QHostAddress& from, const QSslConfiguration& ssl)
        : request_(request), from_(from), ssl_(ssl)
    {
    }

    // Connects; false when that failed (the reply then says why).
    bool connect()
    {
        socket_ = std::make_unique<QSslSocket>();
        socket_->setSslConfiguration(ssl_);
        if (!socket_->bind(from_)) {
            reply_.msg = "cannot bind " + from_.toString() + ": " + socket_->errorString();
            return false;
        }
        socket_->connectToHostEncrypted(request_.url.host(), quint16(request_.url.port()));
        if (!socket_->waitForEncrypted(20000)) {
            reply_.msg = "cannot connect: " + socket_->errorString();
            return false;
        }
        return true;
    }

    ApiTestEnv::Reply exchange()
    {
        QByteArray head = request_.method + " " + request_.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)
            + " HTTP/1.1\r\nHost: " + request_.url.host().toUtf8() + "\r\nConnection: close\r\n"
            + "Content-Length: " + QByteArray::number(request_.body.size()) + "\r\n";
        for (const auto& header : request_.headers)
            head += header.first + ": " + header.second + "\r\n";
        socket_->write(head + "\r\n" + request_.body);
        QByteArray raw;
        while (socket_->state() == QAbstractSocket::ConnectedState && socket_->waitForReadyRead(20000))
            raw += socket_->readAll();
        raw += socket_->readAll();
        const int split = raw.indexOf("\r\n\r\n");
        const QList<QByteArray> lines = raw.left(split).split('\n');
        reply_.httpStatus = lines.value(0).split(' ').value(1).toInt();
        for (const QByteArray& line : lines) {
            if (line.toLower().startsWith("retry-after:"))
                reply_.retryAfter = line.mid(line.indexOf(':') + 1).trimmed();
        }
        reply_.body = split < 0 ? QByteArray() : raw.mid(split + 4);
        readEnvelope(&reply_);
        return reply_;
    }

    ApiTestEnv::Reply failed() const { return reply_; }

private:
    const ApiTestEnv::Prepared request_;
    const QHostAddress from_;
    const QSslConfiguration ssl_;
    std::unique_ptr<QSslSocket> socket_;
    ApiTestEnv::Reply reply_;
};

} // namespace

bool ApiTestEnv::makeCertificates()
{
    const QString d = dir_.path();
    const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    return writeFile(d + "/san.ext", "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
        && runOpenssl(d, QStringList{"req", "-x509"} + ec + QStringList{"-keyout", "ca.key", "-out", "ca.pem",
                                                                           "-days", "2", "-subj", "/CN=Test CA"},
                      &error_)
        && runOpenssl(d, QStringList{"req"} + ec + QStringList{"-keyout", "server.key", "-out", "server.csr",
                                                                 "-subj", "/CN=127.0.0.1"},
                      &error_)
        && runOpenssl(d, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                          "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "san.ext"},
                      &error_);
}

ApiTestEnv::ApiTestEnv(Database database, std::chrono::milliseconds sweepInterval)
{
    if (!makeCertificates())
        return;
    database_ = dir_.path() + "/api.sqlite";
    if (database == Database::Postgres) {
        pg_ = std::make_unique<PgCluster>();
        if (!pg_->ok()) {
            error_ = pg_->error();
            return;
        }
        database_ = pg_->url();
    }
    jwk_ = QString(R"({"kty":"oct","k":"%1"})")
               .arg(QString::fromStdString(Crypto::base64UrlEncode(Crypto::randomBytes(32))));
    tokenSecret_ = QString::fromStdString(Crypto::toHex(Crypto::randomBytes(32)));
    ApiStore seeding(database_);
    passwords_ = Seeder(seeding).seed(dir_.path() + "/state");
    if (!startInstance(sweepInterval))
        error_ = "server did not start";
    ssl_ = QSslConfiguration::defaultConfiguration();
    ssl_.setCaCertificates(QSslCertificate::fromPath(dir_.path() + "/ca.pem"));
}

ApiTestEnv::~ApiTestEnv()
{
    for (Instance& instance : instances_) {
        if (instance.sweeper)
            instance.sweeper->stop();
        if (instance.server)
            instance.server->stop();
    }
}

bool ApiTestEnv::startInstance(std::chrono::milliseconds sweepInterval)
{
    Instance instance;
    instance.store = std::make_unique<ApiStore>(database_);
    ApiServer::Settings settings;
    settings.certFile = (dir_.path() + "/server.pem").toStdString();
    settings.keyFile = (dir_.path() + "/server.key").toStdString();
    settings.tokenSecret = tokenSecret_.toStdString();
    settings.jwtKey = jwk_.toStdString();
    settings.wwwDir = VELMO_PLATFORM_API_WWW;
    if (tuneSettings)
        tuneSettings(settings);
    instance.server = std::make_unique<ApiServer>(*instance.store, im_, settings);
    instance.port = instance.server->start("127.0.0.1", 0);
    instance.sweeper = std::make_unique<MuteSweeper>(*instance.store, im_,
                                                     sweepInterval.count() > 0 ? sweepInterval : std::chrono::hours(24));
    if (sweepInterval.count() > 0)
        instance.sweeper->start();
    const bool started = instance.port > 0;
    instances_.push_back(std::move(instance));
    return started;
}

int ApiTestEnv::addInstance(std::chrono::milliseconds sweepInterval)
{
    return startInstance(sweepInterval) ? int(instances_.size()) - 1 : -1;
}

QString ApiTestEnv::url(const QString& path) const
{
    return QString("https://127.0.0.1:%1%2").arg(instances_.at(current_).port).arg(path);
}

ApiTestEnv::Reply ApiTestEnv::wait(QNetworkReply* reply)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    Reply result;
    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.retryAfter = reply->rawHeader("Retry-After");
    readEnvelope(&result);
    if (result.httpStatus == 0)
        result.msg = reply->errorString();
    reply->deleteLater();
    noteRefusal(result);
    return result;
}

void ApiTestEnv::noteRefusal(const Reply& reply)
{
    if (reply.error <= 0)
        return;
    std::lock_guard<std::mutex> lock(refusalsMutex_);
    refusalTexts_ << reply.msg;
}

QStringList ApiTestEnv::refusalTexts() const
{
    std::lock_guard<std::mutex> lock(refusalsMutex_);
    return refusalTexts_;
}

QList<ApiTestEnv::Reply> ApiTestEnv::sendTogether(const QList<Prepared>& requests, const QHostAddress& from)
{
    // The service serves each connection on one of its few worker threads
    // until the connection closes: kept-alive connections of the test's own
    // client would leave too few for the requests to run side by side.
    nam_.clearConnectionCache();
    std::mutex mutex;
    std::condition_variable changed;
    int connected = 0;
    bool open = false;
    QList<Reply> replies;
    for (int i = 0; i < requests.size(); ++i)
        replies << Reply();
    std::vector<std::thread> threads;
    for (int i = 0; i < requests.size(); ++i) {
        threads.emplace_back([&, i] {
            RawExchange exchange(requests.at(i), from, ssl_);
            const bool up = exchange.connect();
            std::unique_lock<std::mutex> lock(mutex);
            ++connected;
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
            lock.unlock();
            const Reply reply = up ? exchange.exchange() : exchange.failed();
            lock.lock();
            replies[i] = reply;
        });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return connected == requests.size(); });
        open = true;
        changed.notify_all();
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const Reply& reply : replies)
        noteRefusal(reply);
    return replies;
}

ApiTestEnv::Reply ApiTestEnv::login(const QString& user, const QString& password)
{
    return postRaw("/user/login", prepareLogin(user, password).body);
}

ApiTestEnv::Prepared ApiTestEnv::prepareLogin(const QString& user, const QString& password)
{
    Prepared login;
    login.method = "POST";
    login.url = url("/user/login");
    login.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    login.body = formBody({{"username", user}, {"password", password}});
    return login;
}

QByteArray ApiTestEnv::formBody(const Params& params)
{
    QUrlQuery fields;
    for (const auto& p : params)
        fields.addQueryItem(p.first, QString::fromUtf8(QUrl::toPercentEncoding(p.second)));
    return fields.toString(QUrl::FullyEncoded).toUtf8();
}

QString ApiTestEnv::tokenFor(const QString& user)
{
    return login(user, password(user)).data.toObject().value("token").toString();
}

ApiTestEnv::Reply ApiTestEnv::postRaw(const QString& path, const QByteArray& body)
{
    QNetworkRequest request(url(path));
    request.setSslConfiguration(ssl_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    return wait(nam_.post(request, body));
}

ApiTestEnv::Reply ApiTestEnv::fetch(const QString& address)
{
    QNetworkRequest request(address);
    request.setSslConfiguration(ssl_);
    return wait(nam_.get(request));
}

ApiTestEnv::Reply ApiTestEnv::get(const QString& path, const Params& params, const QString& token,
                                  const Signing& signing)
{
    return send("GET", path, params, token, signing);
}

ApiTestEnv::Reply ApiTestEnv::post(const QString& path, const Params& params, const QString& token,
                                   const Signing& signing)
{
    return send("POST", path, params, token, signing);
}

ApiTestEnv::Reply ApiTestEnv::send(const QString& method, const QString& path, Params params, const QString& token,
                                   const Signing& signing)
{
    return send(prepare(method, path, std::move(params), token, signing));
}

ApiTestEnv::Reply ApiTestEnv::send(const Prepared& prepared)
{
    QNetworkRequest request(prepared.url);
    request.setSslConfiguration(ssl_);
    for (const auto& header : prepared.headers)
        request.setRawHeader(header.first, header.second);
    if (prepared.method == "GET")
        return wait(nam_.get(request));
    return wait(nam_.post(request, prepared.body));
}

ApiTestEnv::Prepared ApiTestEnv::prepare(const QString& method, const QString& path, Params params,
                                         const QString& token, const Signing& signing)
{
    params.prepend({"token", token});
    const QString ts = QString::number(signing.timestampMs ? signing.timestampMs
                                                           : QDateTime::currentMSecsSinceEpoch());
    const QString nonce = signing.nonce.isEmpty() ? QString("nonce-%1-%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(++nonceCounter_)
                                                  : signing.nonce;
    RequestSignature::Params raw;
    for (const auto& p : params)
        raw.emplace_back(p.first.toStdString(), p.second.toStdString());
    QString sig = QString::fromStdString(RequestSignature::sign(token.toStdString(), method.toStdString(),
                                                                path.toStdString(), raw, ts.toStdString(),
                                                                nonce.toStdString()));
    if (signing.tamperSignature)
        sig[0] = sig[0] == 'a' ? 'b' : 'a';
    if (!signing.sentInstead.isEmpty())
        params = Params{{"token", token}} + signing.sentInstead;
    Prepared prepared;
    prepared.method = method.toUtf8();
    QUrl address(url(path));
    QUrlQuery query;
    if (method == "GET")
        query = QUrlQuery(QString::fromUtf8(formBody(params)));
    if (!signing.omit && signing.inQuery) {
        query.addQueryItem("vts", ts);
        query.addQueryItem("vnonce", nonce);
        query.addQueryItem("vsig", sig);
    } else if (!signing.omit) {
        prepared.headers << qMakePair(QByteArray("X-Velmo-Timestamp"), ts.toUtf8())
                         << qMakePair(QByteArray("X-Velmo-Nonce"), nonce.toUtf8())
                         << qMakePair(QByteArray("X-Velmo-Signature"), sig.toUtf8());
    }
    address.setQuery(query);
    prepared.url = address;
    if (method != "GET") {
        prepared.headers << qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        prepared.body = formBody(params);
    }
    return prepared;
}
