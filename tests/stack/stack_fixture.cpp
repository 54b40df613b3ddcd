/*
 * Brings the local stack up and down. start() launches the IM server, then startService() opens
 * the database, seeds users, builds the moderation client and the platform service on a free port,
 * writes the environment file and provisions rooms. The sweeper and service both hold references
 * to store and im, so stop() and stopService() take them down before anything they use.
 * restartService() rebuilds the store, service and sweeper from the settings and port saved on
 * first start.
 */
#include "stack_fixture.h"

#include "crypto.h"
#include "im_provisioner.h"
#include "platform_call.h"
#include "seeder.h"
#include "test_clip.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <velmoclient/api_manager.h>

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // An unreadable file yields an empty array, which the callers treat like missing content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One short clip under the three names of the seeded video v1001: the
// qualities only differ in name here.
bool makeTestVideo(const QString& mediaDir)
{
    const QString videoDir = mediaDir + "/video";
    QDir().mkpath(videoDir);
    const QString first = videoDir + "/v1001.mp4";
    return writeTestClip(first, 4) && QFile::copy(first, videoDir + "/v1001-high.mp4")
        && QFile::copy(first, videoDir + "/v1001-super.mp4");
}

} // namespace

StackFixture::StackFixture() = default;

StackFixture::~StackFixture()
{
    stop();
}

bool StackFixture::start()
{
    // QTemporaryDir could not create its folder; nothing can be written.
    if (!dir.isValid()) {
        error_ = "no temporary directory";
        return false;
    }
    // The members' IM library logs and the platform service's database, to
    // read after a failure.
    if (qEnvironmentVariableIsSet("VELMO_STACK_KEEP_STATE")) {
        // With VELMO_STACK_KEEP_STATE set the folder outlives the run and its path is logged.
        dir.setAutoRemove(false);
        qInfo("stack state folder: %s", qPrintable(dir.path()));
    }
    // imOptions is read here, so tests must set it before start().
    server = std::make_unique<EjabberdFixture>(imOptions);
    if (!server->start()) {
        error_ = server->errorString();
        return false;
    }
    if (!startService()) {
        error_ = "the platform service did not start";
        return false;
    }
    return true;
}

void StackFixture::stop()
{
    // The sweeper goes before the service, and both before the IM server they talk to.
    if (sweeper)
        sweeper->stop();
    sweeper.reset();
    if (api)
        api->stop();
    api.reset();
    server.reset();
}

void StackFixture::stopService()
{
    if (sweeper)
        sweeper->stop();
    if (api)
        api->stop();
    api.reset();
    sweeper.reset();
}

bool StackFixture::restartService()
{
    // im exists only after startService() ran.
    if (!im)
        return false;
    // As a new process would: the database opened afresh, the sweeper anew.
    stopService();
    // The old store is replaced only after the service and sweeper referring to it are gone.
    store = std::make_unique<ApiStore>(dir.filePath("api.sqlite"));
    api = std::make_unique<ApiServer>(*store, *im, apiSettings_);
    // Reuses the first start's port; any other port would leave the environment file pointing
    // elsewhere.
    if (api->start("127.0.0.1", apiPort_) != apiPort_)
        return false;
    sweeper = std::make_unique<MuteSweeper>(*store, *im, std::chrono::milliseconds(250));
    sweeper->start();
    return true;
}

QString StackFixture::token(const QString& name)
{
    // Logins are cached per name; a failed login stores nothing, so the next call tries again.
    if (!tokens_.contains(name)) {
        const auto reply = PlatformCall(ApiLogin).call(true, {{"username", name}, {"password", passwords.value(name)}});
        if (reply.error == 0)
            tokens_.insert(name, reply.data.toObject().value("token").toString());
    }
    return tokens_.value(name);
}

// The stack's own environment file, with this run's ports and CA.
bool StackFixture::writeEnvironment(int apiPort)
{
    // The template's placeholders take this run's ports and CA file.
    QString text = QString::fromUtf8(readFile(VELMO_ENVIRONMENTS_TEMPLATE));
    text.replace("@API_PORT@", QString::number(apiPort))
        .replace("@IM_PORT@", QString::number(server->c2sPort()))
        .replace("@UPLOAD_PORT@", QString::number(server->httpPort()))
        .replace("@CA_FILE@", server->caFile());
    const QString path = environmentFile();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        return false;
    file.close();
    // Child processes find this run's environment file through $VELMO_ENVIRONMENTS.
    qputenv("VELMO_ENVIRONMENTS", path.toUtf8());
    ApiManager::getInstance()->setEnvironmentType("local");
    return ApiManager::getInstance()->loadFile(path);
}

bool StackFixture::startService()
{
    store = std::make_unique<ApiStore>(dir.filePath("api.sqlite"));
    // Seeder returns each seeded user's password by name, which token() uses to log in.
    passwords = Seeder(*store).seed(dir.filePath("state"));
    EjabberdModeration::Settings imSettings;
    imSettings.apiUrl = server->settings().value("VELMO_XMPP_API_URL").toStdString();
    imSettings.caFile = server->caFile().toStdString();
    imSettings.adminJid = server->adminJid().toStdString();
    imSettings.adminPassword = server->adminPassword().toStdString();
    imSettings.imDomain = server->domain().toStdString();
    imSettings.mucService = server->mucDomain().toStdString();
    im = std::make_unique<EjabberdModeration>(imSettings);

    ApiServer::Settings settings;
    settings.certFile = (server->stateDir() + "/ca/server.pem").toStdString();
    settings.keyFile = (server->stateDir() + "/ca/server.key").toStdString();
    // A fresh 32-byte secret per start; apiSettings_ keeps it so restartService() signs tokens the
    // same way.
    settings.tokenSecret = Crypto::toHex(Crypto::randomBytes(32));
    // The same key the IM server checks logins with.
    settings.jwtKey = readFile(server->settings().value("VELMO_XMPP_JWT_KEY_FILE")).trimmed().toStdString();
    settings.imDomain = server->domain().toStdString();
    // Pictures and the test video, so that windows show avatars, covers and play.
    settings.wwwDir = VELMO_WWW_DIR;
    settings.mediaDir = dir.filePath("media").toStdString();
    // A missing video only warns; the rest of the stack still starts.
    if (!makeTestVideo(dir.filePath("media")))
        qWarning("no test video: ffmpeg failed; the video window will not play");
    // 0 keeps the service's own lifetime.
    if (userSigLifetimeSeconds > 0)
        settings.userSigLifetimeSeconds = userSigLifetimeSeconds;
    apiSettings_ = settings;
    api = std::make_unique<ApiServer>(*store, *im, settings);
    // Port 0 lets the service pick a free port and return it; 0 or less means it failed.
    const int port = api->start("127.0.0.1", 0);
    apiPort_ = port;
    if (port <= 0 || !writeEnvironment(port))
        return false;
    sweeper = std::make_unique<MuteSweeper>(*store, *im, std::chrono::milliseconds(250));
    sweeper->start();
    publicUrl = "https://127.0.0.1:" + std::to_string(port);
    // Rooms are provisioned at the current time in seconds; failure fails start().
    return ImProvisioner(*store, *im, publicUrl).run(ApiServer::nowMs() / 1000);
}
