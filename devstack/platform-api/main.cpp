#include "api_config.h"
#include "api_server.h"
#include "api_store.h"
#include "crowd_seeder.h"
#include "ejabberd_moderation.h"
#include "im_provisioner.h"
#include "mute_sweeper.h"
#include "offline_moderation.h"
#include "seeder.h"

#include <QCoreApplication>
#include <QFile>

#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

// Trims surrounding whitespace, so a trailing newline in a secret file is dropped. An empty result
// counts as failure just like an unreadable file, but in that case *text has already been
// overwritten with the empty string.
bool readFile(const QString& path, std::string* text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *text = file.readAll().trimmed().toStdString();
    return !text->empty();
}

// Null when the credentials file is unreadable or empty, or when loadCredentials rejects its
// contents; callers report every one of these as an unreadable credentials file.
std::unique_ptr<EjabberdModeration> ejabberd(const ApiConfig& config)
{
    EjabberdModeration::Settings settings;
    settings.apiUrl = config.imAdminApi.toStdString();
    settings.caFile = config.imAdminCaFile.toStdString();
    settings.imDomain = config.imDomain.toStdString();
    settings.mucService = config.mucService.toStdString();
    std::string credentials;
    if (!readFile(config.imAdminCredentialsFile, &credentials)
        || !EjabberdModeration::loadCredentials(credentials, &settings))
        return nullptr;
    return std::make_unique<EjabberdModeration>(settings);
}

std::unique_ptr<ImModeration> moderation(const ApiConfig& config)
{
    if (config.noIm)
        return std::make_unique<OfflineModeration>();
    return ejabberd(config);
}

int seedCrowd(ApiStore& store, const ApiConfig& config)
{
    store.createSchema();
    // The IM client is handed over as a factory rather than built here, so the seeder calls it
    // only if it needs one.
    const bool done = CrowdSeeder(store, config.seedStateDir)
                          .run(config.crowdGroup.toStdString(), config.crowdMembers, [&] { return ejabberd(config); });
    if (!done)
        return 1;
    std::printf("%d crowd members in group %s; password in %s/crowd-password\n", config.crowdMembers,
                qPrintable(config.crowdGroup), qPrintable(config.seedStateDir));
    return 0;
}

int seed(ApiStore& store, const ApiConfig& config)
{
    // A positive member count replaces the ordinary seed with crowd seeding; the two never run
    // together.
    if (config.crowdMembers > 0)
        return seedCrowd(store, config);
    if (Seeder(store).seed(config.seedStateDir).isEmpty()) {
        spdlog::error("cannot write the seed password file");
        return 1;
    }
    std::printf("seeded; passwords in %s/seed-passwords.ini\n", qPrintable(config.seedStateDir));
    // Without an IM server or an admin API URL, provisioning is skipped and the seed alone counts
    // as success.
    if (config.noIm || config.imAdminApi.isEmpty())
        return 0;
    const std::unique_ptr<EjabberdModeration> im = ejabberd(config);
    if (!im) {
        spdlog::error("cannot read the IM admin credentials file");
        return 1;
    }
    // ImProvisioner takes seconds, hence the division of the millisecond clock.
    if (!ImProvisioner(store, *im, config.publicUrl.toStdString()).run(ApiServer::nowMs() / 1000))
        return 1;
    std::printf("IM server provisioned\n");
    return 0;
}

int serve(ApiStore& store, const ApiConfig& config)
{
    ApiServer::Settings settings;
    settings.certFile = config.certFile.toStdString();
    settings.keyFile = config.keyFile.toStdString();
    settings.imDomain = config.imDomain.toStdString();
    settings.publicUrl = config.publicUrl.toStdString();
    settings.wwwDir = config.wwwDir.toStdString();
    settings.mediaDir = config.mediaDir.toStdString();
    settings.tokenLifetimeSeconds = config.tokenLifetimeSeconds;
    settings.userSigLifetimeSeconds = config.userSigLifetimeSeconds;
    // The bucket holds one second's worth: a storm's first second is let in.
    settings.signatureGate = {config.signaturesInProgress, config.signaturesPerSecond,
                              int(config.signaturesPerSecond), 1};
    // The login gate is built the same way as the signature gate: an in-progress cap, a rate, and
    // a bucket of one second's worth.
    settings.loginGate = {config.loginsInProgress, config.loginsPerSecond, int(config.loginsPerSecond), 1};
    // Both files must exist and be non-empty, because readFile treats an empty file as a failure.
    if (!readFile(config.tokenSecretFile, &settings.tokenSecret) || !readFile(config.jwtKeyFile, &settings.jwtKey)) {
        spdlog::error("cannot read the token secret or the JWT key file");
        return 1;
    }
    const std::unique_ptr<ImModeration> im = moderation(config);
    if (!im) {
        spdlog::error("cannot read the IM admin credentials file");
        return 1;
    }
    // The schema exists before the first request can arrive.
    store.createSchema();
    ApiServer server(store, *im, settings);
    // A negative result means the server did not start listening; the printed port is this result,
    // not config.port.
    const int port = server.start(config.host.toStdString(), config.port);
    if (port < 0) {
        spdlog::error("cannot listen on {}:{} (address in use or bad TLS files)", config.host.toStdString(),
                      config.port);
        return 1;
    }
    // The sweeper starts only once the server listens, so an early return leaves no thread behind.
    MuteSweeper sweeper(store, *im, std::chrono::milliseconds(config.sweepIntervalMs));
    sweeper.start();
    std::printf("listening on %s:%d\n", qPrintable(config.host), port);
    // stdout may be block-buffered when piped; flushing makes the listening line visible at once.
    std::fflush(stdout);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    int received = 0;
    // Blocks until a signal from the set blocked in main arrives; received holds its number for
    // the log.
    sigwait(&stopSignals, &received);
    spdlog::info("stopping on signal {}", received);
    // The sweeper is stopped first, then the server; both hold references to store and im, which
    // outlive them.
    sweeper.stop();
    server.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Blocked before any thread starts so that only sigwait receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads created later inherit this mask, which is what keeps the signals pending for
    // sigwait.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    ApiConfig config;
    QString error;
    // A parse failure exits with 2, set apart from the 1 used for runtime failures.
    if (!config.parse(app.arguments(), &error)) {
        std::fprintf(stderr, "velmo-platform-api: %s\n", qPrintable(error));
        return 2;
    }
    try {
        ApiStore store(config.database);
        // An empty seed state directory means serve; an exception thrown by the store or by either
        // mode is logged and ends with 1.
        return config.seedStateDir.isEmpty() ? serve(store, config) : seed(store, config);
    } catch (const std::exception& e) {
        spdlog::error("{}", e.what());
        return 1;
    }
}
