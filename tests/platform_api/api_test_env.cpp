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
#include <QTimer>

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
    const QJsonObject envelope = QJsonDocument::fromJson(result.body).object();
    result.error = envelope.value("error").toInt(-1);
    result.msg = envelope.value("msg").toString();
    result.data = envelope.value("data");
    if (result.httpStatus == 0)
        result.msg = reply->errorString();
    reply->deleteLater();
    return result;
}

ApiTestEnv::Reply ApiTestEnv::login(const QString& user, const QString& password)
{
    QUrlQuery form;
    form.addQueryItem("username", user);
    form.addQueryItem("password", password);
    return postRaw("/user/login", form.toString(QUrl::FullyEncoded).toUtf8());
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
    QUrlQuery fields;
    if (!signing.sentInstead.isEmpty())
        params = Params{{"token", token}} + signing.sentInstead;
    for (const auto& p : params)
        fields.addQueryItem(p.first, QString::fromUtf8(QUrl::toPercentEncoding(p.second)));
    QUrl address(url(path));
    QUrlQuery query;
    if (method == "GET")
        query = fields;
    QNetworkRequest request;
    if (!signing.omit && signing.inQuery) {
        query.addQueryItem("vts", ts);
        query.addQueryItem("vnonce", nonce);
        query.addQueryItem("vsig", sig);
    } else if (!signing.omit) {
        request.setRawHeader("X-Velmo-Timestamp", ts.toUtf8());
        request.setRawHeader("X-Velmo-Nonce", nonce.toUtf8());
        request.setRawHeader("X-Velmo-Signature", sig.toUtf8());
    }
    address.setQuery(query);
    request.setUrl(address);
    request.setSslConfiguration(ssl_);
    if (method == "GET")
        return wait(nam_.get(request));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    return wait(nam_.post(request, fields.toString(QUrl::FullyEncoded).toUtf8()));
}
