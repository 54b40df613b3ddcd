// Load figures of the platform API on loopback: requests per second and
// latency percentiles of the user-signature (331) and group base-information
// (334) endpoints, with a bounded number of requests in flight.
//
//   platform-api-bench --url https://127.0.0.1:8443 --ca ca.pem --user viewer
//                      --password-file seed-passwords.ini [--requests 2000] [--parallel 8]
#include "request_signature.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Target {
    QString method, path;
    QList<QPair<QString, QString>> params;
};

class Bench {
public:
    Bench(QString base, QSslConfiguration ssl)
        : base_(std::move(base))
        , ssl_(std::move(ssl))
    {
    }

    QString login(const QString& user, const QString& password)
    {
        QNetworkRequest request(QUrl(base_ + "/user/login"));
        request.setSslConfiguration(ssl_);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        QUrlQuery form;
        form.addQueryItem("username", user);
        form.addQueryItem("password", QString::fromUtf8(QUrl::toPercentEncoding(password)));
        QNetworkReply* reply = nam_.post(request, form.toString(QUrl::FullyEncoded).toUtf8());
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QJsonObject envelope = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return envelope.value("data").toObject().value("token").toString();
    }

    void run(const QString& name, const Target& target, const QString& token, int total, int parallel)
    {
        latencies_.clear();
        failures_ = 0;
        started_ = 0;
        QEventLoop loop;
        QElapsedTimer wall;
        wall.start();
        std::function<void()> next = [&]() {
            if (started_ == total) {
                if (int(latencies_.size()) + failures_ == total)
                    loop.quit();
                return;
            }
            ++started_;
            QElapsedTimer* clock = new QElapsedTimer;
            clock->start();
            QNetworkReply* reply = send(target, token);
            QObject::connect(reply, &QNetworkReply::finished, [&, reply, clock]() {
                const QJsonObject envelope = QJsonDocument::fromJson(reply->readAll()).object();
                if (reply->error() == QNetworkReply::NoError && envelope.value("error").toInt(-1) == 0)
                    latencies_.push_back(clock->nsecsElapsed() / 1e6);
                else
                    ++failures_;
                delete clock;
                reply->deleteLater();
                next();
            });
        };
        for (int i = 0; i < parallel; ++i)
            next();
        loop.exec();
        report(name, total, parallel, wall.nsecsElapsed() / 1e9);
    }

private:
    QNetworkReply* send(const Target& target, const QString& token)
    {
        const QString ts = QString::number(QDateTime::currentMSecsSinceEpoch());
        const QString nonce = QString("bench-%1-%2").arg(ts).arg(++counter_);
        QList<QPair<QString, QString>> params = target.params;
        params.prepend({"token", token});
        RequestSignature::Params raw;
        QUrlQuery fields;
        for (const auto& p : params) {
            raw.emplace_back(p.first.toStdString(), p.second.toStdString());
            fields.addQueryItem(p.first, QString::fromUtf8(QUrl::toPercentEncoding(p.second)));
        }
        const std::string sig = RequestSignature::sign(token.toStdString(), target.method.toStdString(),
                                                       target.path.toStdString(), raw, ts.toStdString(),
                                                       nonce.toStdString());
        QUrl url(base_ + target.path);
        if (target.method == "GET")
            url.setQuery(fields);
        QNetworkRequest request(url);
        request.setSslConfiguration(ssl_);
        request.setRawHeader("X-Velmo-Timestamp", ts.toUtf8());
        request.setRawHeader("X-Velmo-Nonce", nonce.toUtf8());
        request.setRawHeader("X-Velmo-Signature", QByteArray::fromStdString(sig));
        if (target.method == "GET")
            return nam_.get(request);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        return nam_.post(request, fields.toString(QUrl::FullyEncoded).toUtf8());
    }

    void report(const QString& name, int total, int parallel, double seconds)
    {
        std::sort(latencies_.begin(), latencies_.end());
        auto pct = [&](double p) {
            return latencies_.empty() ? 0.0 : latencies_[std::min(latencies_.size() - 1, size_t(p * latencies_.size()))];
        };
        std::printf("%-14s requests=%d parallel=%d failures=%d  %.1f req/s  p50=%.2f ms  p99=%.2f ms  max=%.2f ms\n",
                    qPrintable(name), total, parallel, failures_, total / seconds, pct(0.50), pct(0.99),
                    latencies_.empty() ? 0.0 : latencies_.back());
        std::fflush(stdout);
    }

    QString base_;
    QSslConfiguration ssl_;
    QNetworkAccessManager nam_;
    std::vector<double> latencies_;
    int failures_ = 0;
    int started_ = 0;
    int counter_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    for (const char* name : {"url", "ca", "user", "password-file", "requests", "parallel", "group"})
        parser.addOption(QCommandLineOption(name, name, "value"));
    parser.process(app);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates(QSslCertificate::fromPath(parser.value("ca")));
    const QString user = parser.value("user").isEmpty() ? "viewer" : parser.value("user");
    const QString password = QSettings(parser.value("password-file"), QSettings::IniFormat)
                                 .value("users/" + user).toString();
    const int total = parser.value("requests").isEmpty() ? 2000 : parser.value("requests").toInt();
    const int parallel = parser.value("parallel").isEmpty() ? 8 : parser.value("parallel").toInt();
    const QString group = parser.value("group").isEmpty() ? "10001" : parser.value("group");

    Bench bench(parser.value("url"), ssl);
    const QString token = bench.login(user, password);
    if (token.isEmpty()) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    bench.run("331 usersig", {"POST", "/im/usersig", {}}, token, total, parallel);
    bench.run("334 baseinfo", {"GET", "/group/baseinfo", {{"groupId", group}}}, token, total, parallel);
    return 0;
}
