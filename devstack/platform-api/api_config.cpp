#include "api_config.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QSettings>

namespace {

struct Option {
    const char* name;
    const char* help;
};

const Option kOptions[] = {
    {"config", "INI settings file"},
    {"host", "listen address"},
    {"port", "listen port (0: any free port)"},
    {"cert", "TLS certificate file (PEM)"},
    {"key", "TLS private key file (PEM)"},
    {"database", "SQLite file or postgresql:// URL"},
    {"jwt-key", "JWK file for IM user signatures"},
    {"token-secret", "short-token secret file"},
    {"im-domain", "IM domain of user addresses"},
    {"muc-service", "IM group service"},
    {"im-admin-api", "IM server admin API URL"},
    {"im-admin-credentials", "file with {\"user\",\"password\"} for the admin API"},
    {"im-admin-ca", "CA certificate (PEM) the admin API's certificate must be signed by"},
    {"www", "folder served under /www"},
    {"media", "folder served under /media"},
    {"public-url", "base URL of the files the service hands out"},
    {"sweep-interval-ms", "mute sweep interval"},
    {"token-lifetime", "short-token lifetime in seconds"},
    {"user-sig-lifetime", "seconds an IM user signature stays valid (default one day)"},
    {"seed", "seed the database, write passwords into this state folder, and exit"},
    {"crowd", "with --seed: only add this many load-test members (crowd1..N) to --crowd-group, and exit"},
    {"crowd-group", "the group --crowd fills (default 10001)"},
};

} // namespace

void ApiConfig::readFile(const QString& path)
{
    QSettings ini(path, QSettings::IniFormat);
    const QString base = QFileInfo(path).absolutePath() + "/";
    // Relative file names in the settings file are relative to that file.
    auto file = [&](const char* key, const QString& fallback) {
        const QString value = ini.value(key).toString();
        if (value.isEmpty())
            return fallback;
        return QFileInfo(value).isAbsolute() ? value : base + value;
    };
    host = ini.value("listen/host", host).toString();
    port = ini.value("listen/port", port).toInt();
    certFile = file("tls/cert", certFile);
    keyFile = file("tls/key", keyFile);
    const QString db = ini.value("db/database").toString();
    if (!db.isEmpty())
        database = db.startsWith("postgres") ? db : file("db/database", database);
    jwtKeyFile = file("secrets/jwtKey", jwtKeyFile);
    tokenSecretFile = file("secrets/tokenSecret", tokenSecretFile);
    imDomain = ini.value("im/domain", imDomain).toString();
    mucService = ini.value("im/muc", mucService).toString();
    imAdminApi = ini.value("im/adminApi", imAdminApi).toString();
    imAdminCredentialsFile = file("im/adminCredentials", imAdminCredentialsFile);
    imAdminCaFile = file("im/adminCa", imAdminCaFile);
    noIm = ini.value("im/disabled", noIm).toBool();
    wwwDir = file("files/www", wwwDir);
    mediaDir = file("files/media", mediaDir);
    publicUrl = ini.value("public/url", publicUrl).toString();
    sweepIntervalMs = ini.value("sweep/intervalMs", sweepIntervalMs).toInt();
    tokenLifetimeSeconds = ini.value("token/lifetime", tokenLifetimeSeconds).toLongLong();
    userSigLifetimeSeconds = ini.value("im/signatureLifetime", userSigLifetimeSeconds).toLongLong();
    signaturesInProgress = ini.value("admission/signaturesInProgress", signaturesInProgress).toInt();
    signaturesPerSecond = ini.value("admission/signaturesPerSecond", signaturesPerSecond).toDouble();
    loginsInProgress = ini.value("admission/loginsInProgress", loginsInProgress).toInt();
    loginsPerSecond = ini.value("admission/loginsPerSecond", loginsPerSecond).toDouble();
}

bool ApiConfig::parse(const QStringList& arguments, QString* error)
{
    QCommandLineParser parser;
    parser.addHelpOption();
    for (const Option& option : kOptions)
        parser.addOption(QCommandLineOption(option.name, option.help, "value"));
    parser.addOption(QCommandLineOption("no-im", "run without an IM server (moderation changes stay local)"));
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    if (parser.isSet("config"))
        readFile(parser.value("config"));
    auto set = [&](const char* name, QString* target) {
        if (parser.isSet(name))
            *target = parser.value(name);
    };
    set("host", &host);
    set("cert", &certFile);
    set("key", &keyFile);
    set("database", &database);
    set("jwt-key", &jwtKeyFile);
    set("token-secret", &tokenSecretFile);
    set("im-domain", &imDomain);
    set("muc-service", &mucService);
    set("im-admin-api", &imAdminApi);
    set("im-admin-credentials", &imAdminCredentialsFile);
    set("im-admin-ca", &imAdminCaFile);
    set("www", &wwwDir);
    set("media", &mediaDir);
    set("public-url", &publicUrl);
    set("seed", &seedStateDir);
    set("crowd-group", &crowdGroup);
    if (parser.isSet("crowd"))
        crowdMembers = parser.value("crowd").toInt();
    if (parser.isSet("port"))
        port = parser.value("port").toInt();
    if (parser.isSet("sweep-interval-ms"))
        sweepIntervalMs = parser.value("sweep-interval-ms").toInt();
    if (parser.isSet("token-lifetime"))
        tokenLifetimeSeconds = parser.value("token-lifetime").toLongLong();
    if (parser.isSet("user-sig-lifetime"))
        userSigLifetimeSeconds = parser.value("user-sig-lifetime").toLongLong();
    noIm = noIm || parser.isSet("no-im");
    return check(error);
}

bool ApiConfig::check(QString* error) const
{
    if (database.isEmpty()) {
        *error = "no database given";
        return false;
    }
    if (crowdMembers < 0 || crowdMembers > 100000) {
        *error = "crowd is 0 to 100000 members";
        return false;
    }
    if (!seedStateDir.isEmpty())
        return true;
    if (certFile.isEmpty() || keyFile.isEmpty() || jwtKeyFile.isEmpty() || tokenSecretFile.isEmpty()) {
        *error = "cert, key, jwt-key and token-secret are required";
        return false;
    }
    if (!noIm && (imAdminApi.isEmpty() || imAdminCredentialsFile.isEmpty())) {
        *error = "im-admin-api and im-admin-credentials are required (or --no-im)";
        return false;
    }
    if (port < 0 || port > 65535 || sweepIntervalMs <= 0 || tokenLifetimeSeconds <= 0
        || userSigLifetimeSeconds <= 0) {
        *error = "port, sweep interval, token or signature lifetime out of range";
        return false;
    }
    return true;
}
