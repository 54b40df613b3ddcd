/*
 * Test fixture that runs a private IM server through shell scripts and talks to it. start makes a
 * temporary state dir, may write a word list and copy another fixture's secrets, then runs the
 * start script, retrying once with fresh ports. It then loads the key=value file the script
 * writes, and every accessor reads that loaded map. The server's pid comes from the state dir's
 * pid file and is checked against /proc before any signal, so the fault methods only touch the
 * process this fixture launched. Login tokens are signed locally with the server's key, and admin
 * calls go over HTTPS with the admin credentials.
 */
#include "ejabberd_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QSslCertificate>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <csignal>
#include <signal.h>
#include <sys/types.h>

namespace {

QByteArray base64Url(const QByteArray& data)
{
    // JWT segments use base64url without '=' padding.
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray hmacSha256(const QByteArray& key, const QByteArray& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // One-shot OpenSSL HMAC. For SHA-256, length comes back as 32, and the buffer is sized for any
    // digest.
    HMAC(EVP_sha256(), key.constData(), key.size(),
         reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()), digest, &length);
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

QString readTrimmed(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty string, which callers read as pid 0 or an empty
    // setting.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Whether the process runs with a command line that contains `fragment`: a
// PID read from a file may by now belong to an unrelated process.
bool commandLineContains(qint64 pid, const QString& fragment)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    // Pids 0 and 1 are refused, so a missing pid file, read as 0, never matches.
    if (pid <= 1 || !file.open(QIODevice::ReadOnly))
        return false;
    // cmdline separates arguments with NUL bytes. Turning them into spaces lets the fragment be
    // found in one joined line.
    const QByteArray commandLine = file.readAll().replace('\0', ' ');
    return commandLine.contains(fragment.toUtf8());
}

} // namespace

EjabberdFixture::EjabberdFixture() : EjabberdFixture(Options{}) {}

EjabberdFixture::EjabberdFixture(Options options) : options(std::move(options)) {}

EjabberdFixture::~EjabberdFixture()
{
    // For a fixture never started, or only attached, tempDir is null and stop returns at once, so
    // an attached server is left running.
    stop();
}

bool EjabberdFixture::start()
{
    // A second start on a started fixture does nothing. After stop, tempDir is null again, so the
    // next start gets a fresh state dir.
    if (started)
        return true;
    // QTemporaryDir replaces the XXXXXX. The dir and everything in it are removed when tempDir is
    // reset.
    tempDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/velmo-ejabberd-XXXXXX");
    if (!tempDir->isValid()) {
        error = "cannot create a temporary directory: " + tempDir->errorString();
        return false;
    }
    // Run as root, the server switches to its own user, which must reach the dir.
    QFile::setPermissions(tempDir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                               | QFile::ReadGroup | QFile::ExeGroup
                                               | QFile::ReadOther | QFile::ExeOther);
    if (!options.bannedWords.isEmpty()) {
        QFile words(tempDir->filePath("banned-words.txt"));
        if (!words.open(QIODevice::WriteOnly | QIODevice::Text)) {
            error = "cannot write the word list";
            return false;
        }
        // One word per line, with a trailing newline after the last.
        words.write(options.bannedWords.join('\n').toUtf8() + '\n');
    }
    // error is cleared only here, so each failed attempt below appends its own report. It is
    // cleared again on success.
    error.clear();
    if (options.shareSecretsWith && !copySecretsFrom(*options.shareSecretsWith))
        return false;
    // A second attempt picks new ports: on a busy machine a port found free can
    // be taken before the server binds it.
    for (int attempt = 1; attempt <= 2 && !started; ++attempt) {
        QString output;
        started = runScript("start", options.startTimeoutSeconds, &output);
        if (!started) {
            error += QStringLiteral("attempt %1: ejabberd did not start: %2\n%3")
                         .arg(attempt).arg(output, logTail(40));
            // A half-started server must not outlive the attempt.
            loadEnv();
            killServer();
            // Otherwise the script would reuse the ports of the failed attempt.
            QFile::remove(QDir(tempDir->path()).filePath("ejabberd.env"));
            QDir(QDir(tempDir->path()).filePath("db")).removeRecursively();
        }
    }
    // The script may exit 0 yet leave a file without ports or a domain. stop then tears the server
    // down, which start would otherwise leave running.
    if (started && !loadEnv()) {
        error = "the start script wrote no usable ejabberd.env";
        stop();
        return false;
    }
    if (started)
        error.clear();
    return started;
}

bool EjabberdFixture::copySecretsFrom(const EjabberdFixture& other)
{
    // The start script and the CA script keep what they find in place.
    const QDir from(other.stateDir());
    const QDir to(tempDir->path());
    // other.stateDir() comes from the other fixture's loaded settings, so it is empty unless that
    // fixture started or attached. mkpath makes the ca subfolder before the copies.
    if (other.stateDir().isEmpty() || !to.mkpath("ca")) {
        error = "no started fixture to share the secrets of";
        return false;
    }
    for (const char* name : {"jwt.key", "ca/ca.pem", "ca/ca.key", "ca/server.pem", "ca/server.key",
                             "ca/server-bundle.pem"}) {
        // QFile::copy does not overwrite an existing file. In a fresh temporary dir nothing is
        // there yet.
        if (!QFile::copy(from.filePath(name), to.filePath(name))) {
            error = QStringLiteral("cannot copy %1 from %2").arg(name, from.path());
            return false;
        }
    }
    return true;
}

QString EjabberdFixture::logTail(int lines) const
{
    QString tail;
    // Reads the server's three log files and skips any that are absent. Each kept file appears
    // under a --- name --- header.
    const QDir logDir(QDir(tempDir->path()).filePath("log/ejabberd"));
    for (const QString& name : {QStringLiteral("ejabberd.log"), QStringLiteral("erl.stderr"),
                                QStringLiteral("error.log")}) {
        QFile file(logDir.filePath(name));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QStringList all = QString::fromUtf8(file.readAll()).split('\n');
        // With lines = 40, a file split into 100 entries keeps entries 61 to 100.
        if (all.size() > lines)
            all = all.mid(all.size() - lines);
        tail += "--- " + name + " ---\n" + all.join('\n') + '\n';
    }
    return tail;
}

void EjabberdFixture::stop()
{
    if (!tempDir)
        return;
    // The stop script runs only after a successful start. killServer follows in every case and
    // catches a server the script left behind or a failed attempt started.
    if (started) {
        QString output;
        runScript("stop", 30, &output);
    }
    killServer();
    started = false;
    // Resetting tempDir deletes the state dir, so serverPid returns 0 from then on.
    tempDir.reset();
}

bool EjabberdFixture::isRunning() const
{
    return processRuns(serverPid());
}

bool EjabberdFixture::processRuns(qint64 pid)
{
    // Signal 0 only tests that the pid exists and may be signalled. A zombie still passes that
    // test, so its state is read from /proc next.
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    const QString status = readTrimmed(QStringLiteral("/proc/%1/status").arg(pid));
    static const QRegularExpression stateLine(QStringLiteral("^State:\\s*(\\S)"),
                                              QRegularExpression::MultilineOption);
    const QRegularExpressionMatch state = stateLine.match(status);
    // No status to read: the process went between the two looks.
    return state.hasMatch() && state.captured(1) != QLatin1String("Z");
}

bool EjabberdFixture::killHard()
{
    // True when the process is gone afterwards. killServer waits up to about 5 s for that.
    killServer();
    return !isRunning();
}

bool EjabberdFixture::pause()
{
    const qint64 pid = serverPid();
    // SIGSTOP freezes the server without ending it. isRunning still reports true while it is
    // paused, since state T is not Z.
    return pid > 0 && ::kill(pid_t(pid), SIGSTOP) == 0;
}

bool EjabberdFixture::resume()
{
    const qint64 pid = serverPid();
    return pid > 0 && ::kill(pid_t(pid), SIGCONT) == 0;
}

bool EjabberdFixture::restart()
{
    // Runs the start script again in the same state dir without killing first, so the old server
    // must already be gone. The script reuses the ports it recorded there.
    if (!tempDir)
        return false;
    QString output;
    if (!runScript("start", options.startTimeoutSeconds, &output) || !loadEnv()) {
        error = "ejabberd did not start again: " + output + '\n' + logTail(40);
        return false;
    }
    return true;
}

bool EjabberdFixture::runScript(const QString& script, int timeoutSeconds, QString* output)
{
    // Every option reaches the script through environment variables laid over the caller's
    // environment.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VELMO_STATE_DIR", tempDir->path());
    environment.insert("VELMO_RETRACT_WINDOW", QString::number(options.retractWindowSeconds));
    environment.insert("VELMO_FLOOD_COUNT", QString::number(options.floodCount));
    environment.insert("VELMO_REPEAT_WINDOW", QString::number(options.repeatWindowSeconds));
    environment.insert("VELMO_LOGINS_IN_PROGRESS", QString::number(options.loginsInProgress));
    environment.insert("VELMO_LOGIN_RETRY", QString::number(options.loginRetrySeconds));
    environment.insert("VELMO_ARCHIVE_QUERIES", QString::number(options.archiveQueries));
    environment.insert("VELMO_START_TIMEOUT", QString::number(timeoutSeconds));
    if (options.presenceCutoff > 0)
        environment.insert("VELMO_MUC_PRESENCE_CUTOFF", QString::number(options.presenceCutoff));
    // A module path set in the caller's shell wins over the build-time default.
    if (!environment.contains("VELMO_EJABBERD_EBIN"))
        environment.insert("VELMO_EJABBERD_EBIN", VELMO_EJABBERD_EBIN_DIR);
    // Ports always come from the start script, never from the caller's shell.
    for (const char* key : {"VELMO_XMPP_PORT", "VELMO_XMPP_HTTP_PORT", "VELMO_WORDS_FILE"})
        environment.remove(key);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Its own process group, so that a hung script goes down with all its children.
    process.start("setsid", {"bash", QStringLiteral(VELMO_EJABBERD_SCRIPTS_DIR) + '/' + script, tempDir->path()});
    // The wait is 10 s longer than the script's own timeout, so the script can report its own
    // failure first. After a timeout, the negative pid signals the whole process group that setsid
    // made.
    const bool finished = process.waitForFinished((timeoutSeconds + 10) * 1000);
    if (!finished) {
        if (process.processId() > 0)
            ::kill(-pid_t(process.processId()), SIGKILL);
        process.kill();
        process.waitForFinished(5000);
    }
    *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    // Success needs a normal exit with code 0. A timeout counts as failure even if the kill ends
    // the process cleanly.
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool EjabberdFixture::attach(const QString& envFile)
{
    // Attaching over a started fixture is refused. An attached fixture has no tempDir, so stop,
    // serverPid and the fault methods do nothing to it.
    if (tempDir)
        return false;
    if (!loadEnvFrom(envFile)) {
        error = "no usable settings in " + envFile;
        return false;
    }
    return true;
}

bool EjabberdFixture::loadEnv()
{
    return loadEnvFrom(QDir(tempDir->path()).filePath("ejabberd.env"));
}

bool EjabberdFixture::loadEnvFrom(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Each load replaces env. '#' lines and lines without '=' after the first character are
    // skipped. A value keeps any further '=', so A=b=c maps A to b=c.
    env.clear();
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        const int eq = line.indexOf('=');
        if (line.startsWith('#') || eq <= 0)
            continue;
        env.insert(line.left(eq), line.mid(eq + 1));
    }
    // The file counts as usable only with both ports non-zero and a domain set.
    return c2sPort() != 0 && httpPort() != 0 && !domain().isEmpty();
}

qint64 EjabberdFixture::serverPid() const
{
    if (!tempDir)
        return 0;
    // A missing or garbled pid file reads as 0, which every caller treats as no process.
    const qint64 pid = readTrimmed(QDir(tempDir->path()).filePath("ejabberd.pid")).toLongLong();
    // The start script runs the server with this state dir's module folder.
    return commandLineContains(pid, QDir(tempDir->path()).filePath("ebin")) ? pid : 0;
}

void EjabberdFixture::killServer()
{
    const qint64 pid = serverPid();
    if (!processRuns(pid))
        return;
    ::kill(pid_t(pid), SIGKILL);
    // Polls up to 50 times at 100 ms, about 5 s, until the process is gone or a zombie.
    for (int i = 0; i < 50 && processRuns(pid); ++i)
        QThread::msleep(100);
}

QString EjabberdFixture::adminPassword() const
{
    // The settings name a file that holds the admin password, not the password itself.
    return readTrimmed(setting("VELMO_XMPP_ADMIN_PASSWORD_FILE"));
}

QSslConfiguration EjabberdFixture::sslConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates(QSslCertificate::fromPath(caFile()));
    return config;
}

QByteArray EjabberdFixture::jwtKey() const
{
    // The key file is JSON with a base64url field "k", as in a JWK symmetric key. Any failure
    // gives an empty key.
    QFile file(setting("VELMO_XMPP_JWT_KEY_FILE"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString k = QJsonDocument::fromJson(file.readAll()).object().value("k").toString();
    return QByteArray::fromBase64(k.toLatin1(), QByteArray::Base64UrlEncoding);
}

QString EjabberdFixture::signJwt(const QJsonObject& claims, const QByteArray& key)
{
    const QByteArray header = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    // Compact JSON keeps the payload free of whitespace. The signature covers header.payload
    // exactly as encoded.
    const QByteArray payload = base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    const QByteArray signingInput = header + '.' + payload;
    return QString::fromLatin1(signingInput + '.' + base64Url(hmacSha256(key, signingInput)));
}

QString EjabberdFixture::mintJwt(const QString& userId, qint64 ttlSeconds) const
{
    // A negative ttl gives an expiry in the past. The claim is written as a JSON number through
    // double.
    const qint64 expiry = QDateTime::currentSecsSinceEpoch() + ttlSeconds;
    return signJwt({{"jid", userJid(userId)}, {"exp", double(expiry)}}, jwtKey());
}

EjabberdFixture::ApiResult EjabberdFixture::callApi(const QString& command, const QJsonObject& args) const
{
    ApiResult result;
    // A local network manager and event loop make the call synchronous. The 30 s timer ends the
    // loop if no reply arrives.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(setting("VELMO_XMPP_API_URL") + '/' + command));
    request.setSslConfiguration(sslConfiguration());
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    const QByteArray credentials = (adminJid() + ':' + adminPassword()).toUtf8();
    // Basic authentication over admin-jid:password, base64-encoded.
    request.setRawHeader("Authorization", "Basic " + credentials.toBase64());

    QNetworkReply* reply = network.post(request, QJsonDocument(args).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // If the reply is not finished, the timer fired. It is aborted and deleted here, since the
    // reply is owned by this call.
    if (!reply->isFinished()) {
        reply->abort();
        result.error = "admin API call timed out: " + command;
        delete reply;
        return result;
    }
    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    QJsonParseError parseError;
    // The server answers scalars (e.g. a status 0) as bare JSON values.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &parseError);
    if (parseError.error == QJsonParseError::NoError)
        result.body = doc.array().at(0);
    // ok checks only the transport and status 200. createRoom and setAffiliation also need a body
    // of 0, and toInt(-1) makes any non-integer body fail.
    result.ok = reply->error() == QNetworkReply::NoError && result.httpStatus == 200;
    if (!result.ok)
        result.error = reply->errorString() + ": " + QString::fromUtf8(body);
    delete reply;
    return result;
}

bool EjabberdFixture::createRoom(const QString& room, const QMap<QString, QString>& roomOptions) const
{
    QJsonArray list;
    // Each option becomes {name, value}, in the map's key order.
    for (auto it = roomOptions.cbegin(); it != roomOptions.cend(); ++it)
        list.append(QJsonObject{{"name", it.key()}, {"value", it.value()}});
    const ApiResult result = callApi("create_room_with_opts", {{"name", room},
                                                               {"service", mucDomain()},
                                                               {"host", domain()},
                                                               {"options", list}});
    return result.ok && result.body.toInt(-1) == 0;
}

bool EjabberdFixture::setAffiliation(const QString& room, const QString& userId, const QString& affiliation) const
{
    const ApiResult result = callApi("set_room_affiliation", {{"name", room},
                                                              {"service", mucDomain()},
                                                              {"jid", userJid(userId)},
                                                              {"affiliation", affiliation}});
    return result.ok && result.body.toInt(-1) == 0;
}

bool EjabberdFixture::writeEnvironmentFile(const QString& path, quint64 appId, const QString& environment) const
{
    // QSettings keeps what the file already holds. Only "local" sets the default key, so
    // environments added for other nodes leave it unchanged.
    QSettings ini(path, QSettings::IniFormat);
    if (environment == "local")
        ini.setValue("default", environment);
    ini.beginGroup(environment);
    ini.setValue("type", 1);
    ini.setValue("im/appId", QString::number(appId));
    ini.setValue("im/host", host());
    ini.setValue("im/port", c2sPort());
    ini.setValue("im/domain", domain());
    ini.setValue("tls/ca", caFile());
    ini.endGroup();
    // sync writes now, so status() below reports any write error.
    ini.sync();
    return ini.status() == QSettings::NoError;
}
