/*
 * Reads API environments from an INI file into one process-wide ApiManager and serves the hosts,
 * paths and IM endpoints of the selected environment. The constructor finds the file through
 * VELMO_ENVIRONMENTS or next to the program. loadFile turns each top-level group into an
 * ApiEnvironment, and setEnvironmentType copies one of them into current_, which every getter
 * reads. A reload looks up the previously selected name again in the new file.
 */
#include "velmoclient/api_manager.h"

#include <vllog2/vllog2.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

// QSettings turns a value with commas into a list; the file's values are
// single texts (URLs may carry commas), so join them back.
QString text(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString().trimmed();
}

QString withoutTrailingSlash(QString domain)
{
    while (domain.endsWith(QLatin1Char('/')))
        domain.chop(1);
    return domain;
}

// ApiManager is asked for the environment before the application object
// exists, when QCoreApplication cannot tell its own directory yet.
QString applicationDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

void readApiEntries(QSettings& settings, ApiEnvironment& env)
{
    // Keys are relative to the caller's open group, so inside environment "prod" this reads
    // "prod/api/...".
    settings.beginGroup(QStringLiteral("api"));
    env.defaultDomain = withoutTrailingSlash(text(settings, QStringLiteral("default")));
    // A numeric subgroup such as "api/3" fills the entries for ApiIdentity 3, and non-numeric
    // names are skipped. An empty domain or path is not stored, so the getters fall back for that
    // id.
    const QStringList ids = settings.childGroups();
    for (const QString& idText : ids) {
        bool ok = false;
        const int id = idText.toInt(&ok);
        if (!ok)
            continue;
        const QString domain = withoutTrailingSlash(text(settings, idText + QStringLiteral("/domain")));
        const QString path = text(settings, idText + QStringLiteral("/path"));
        if (!domain.isEmpty())
            env.domains.insert(id, domain);
        if (!path.isEmpty())
            env.paths.insert(id, path);
    }
    settings.endGroup();
}

const int kMaxPort = 65535;

QList<ImEndpoint> readImEndpoints(const QSettings& settings, const ApiEnvironment& env)
{
    const QString listKey = QStringLiteral("im/endpoints");
    // A list in im/endpoints takes precedence over im/host and im/port. Rejected entries are
    // logged, and if none is usable the single host and port are tried instead.
    if (settings.contains(listKey)) {
        QStringList rejected;
        const QList<ImEndpoint> endpoints = ImEndpoint::parseList(text(settings, listKey), &rejected);
        for (const QString& entry : qAsConst(rejected))
            VLOG_WARNING("api") << "environment " << env.name << ": IM endpoint '" << entry << "' skipped";
        if (!endpoints.isEmpty())
            return endpoints;
        VLOG_WARNING("api") << "environment " << env.name << ": no usable IM endpoint in im/endpoints";
    }
    // The fallback needs a host and a port from 1 to 65535; without both the environment has no IM
    // endpoint.
    if (env.imHost.isEmpty() || env.imPort < 1 || env.imPort > kMaxPort)
        return {};
    ImEndpoint single;
    single.host = env.imHost;
    single.port = quint16(env.imPort);
    return {single};
}

ApiEnvironment readEnvironment(QSettings& settings, const QString& name, const QDir& fileDir)
{
    ApiEnvironment env;
    env.name = name;
    settings.beginGroup(name);
    env.type = settings.value(QStringLiteral("type")).toInt();
    env.imAppId = settings.value(QStringLiteral("im/appId")).toULongLong();
    env.imHost = text(settings, QStringLiteral("im/host"));
    env.imPort = settings.value(QStringLiteral("im/port")).toInt();
    // Must run after imHost and imPort are read, since the fallback endpoint is built from them.
    env.imEndpoints = readImEndpoints(settings, env);
    env.imDomain = text(settings, QStringLiteral("im/domain"));
    env.uploadOrigin = withoutTrailingSlash(text(settings, QStringLiteral("im/upload")));
    env.webDomain = text(settings, QStringLiteral("web/domain"));
    env.liveRoomHost = withoutTrailingSlash(text(settings, QStringLiteral("web/liveRoomHost")));
    env.videoHost = withoutTrailingSlash(text(settings, QStringLiteral("web/videoHost")));
    const QString ca = text(settings, QStringLiteral("tls/ca"));
    // A relative CA path is resolved against the INI file's directory, not the working directory:
    // "certs/ca.pem" beside /etc/app/environments.ini becomes /etc/app/certs/ca.pem.
    if (!ca.isEmpty())
        env.caCertificate = QDir::cleanPath(fileDir.absoluteFilePath(ca));
    readApiEntries(settings, env);
    settings.endGroup();
    return env;
}

} // namespace

ApiManager* ApiManager::getInstance()
{
    static ApiManager manager;
    return &manager;
}

ApiManager::ApiManager()
{
    loadDefaultFile();
}

void ApiManager::loadDefaultFile()
{
    // The variable replaces the search entirely; if it names an unreadable file, loadFile fails
    // and no other place is tried.
    const QString fromEnv = QString::fromLocal8Bit(qgetenv("VELMO_ENVIRONMENTS"));
    if (!fromEnv.isEmpty()) {
        loadFile(fromEnv);
        return;
    }
    const QDir appDir(applicationDir());
    // The program's directory is tried first, then its parent, and the first existing file is
    // loaded.
    for (const QString& candidate : {QStringLiteral("environments.ini"), QStringLiteral("../environments.ini")}) {
        const QString path = QDir::cleanPath(appDir.absoluteFilePath(candidate));
        if (QFileInfo::exists(path)) {
            loadFile(path);
            return;
        }
    }
    VLOG_WARNING("api") << "no environments.ini found next to the program";
}

bool ApiManager::loadFile(const QString& path)
{
    // The path is stored and old environments dropped before the readability check, so a failed
    // load leaves an empty list and no selection.
    file_ = QFileInfo(path).absoluteFilePath();
    all_.clear();
    defaultName_.clear();
    if (!QFileInfo(path).isReadable()) {
        VLOG_WARNING("api") << "environment file cannot be read: " << path;
        current_ = ApiEnvironment();
        return false;
    }
    QSettings settings(path, QSettings::IniFormat);
    defaultName_ = text(settings, QStringLiteral("default"));
    const QDir fileDir = QFileInfo(path).absoluteDir();
    for (const QString& group : settings.childGroups())
        all_.append(readEnvironment(settings, group, fileDir));
    // The old name is kept, current_ is cleared, and the name is selected again. If the new file
    // lacks it, nothing is selected. If nothing was selected before, the file's default is not
    // applied here.
    const QString selected = current_.name;
    current_ = ApiEnvironment();
    if (!selected.isEmpty())
        setEnvironmentType(selected);
    return settings.status() == QSettings::NoError;
}

void ApiManager::setEnvironmentType(const QString& name)
{
    const QString wanted = name.isEmpty() ? defaultName_ : name;
    for (const ApiEnvironment& env : qAsConst(all_)) {
        if (env.name == wanted) {
            current_ = env;
            return;
        }
    }
    // An unmatched name clears the selection, so getters return empty hosts and type 0 rather than
    // stale ones.
    current_ = ApiEnvironment();
    if (wanted.isEmpty())
        VLOG_WARNING("api") << "no environment named and " << file_ << " sets no default, no API hosts selected";
    else
        VLOG_WARNING("api") << "unknown environment '" << wanted << "' in " << file_ << ", no API hosts selected";
}

int ApiManager::getEnvironmentType() const
{
    return current_.type;
}

QString ApiManager::environmentName() const
{
    return current_.name;
}

QString ApiManager::getApiDomain(ApiIdentity id) const
{
    // An id without its own domain gets api/default; with neither, the result is empty.
    return current_.domains.value(id, current_.defaultDomain);
}

QString ApiManager::getApiPath(ApiIdentity id) const
{
    return current_.paths.value(id);
}

const ApiEnvironment& ApiManager::environment() const
{
    return current_;
}

QList<ApiEnvironment> ApiManager::environments() const
{
    return all_;
}

const ApiEnvironment* ApiManager::environmentForImAppId(quint64 appId) const
{
    if (appId == 0)
        return nullptr;
    // Zero is refused above, so environments without im/appId, which read as 0, are never found.
    // The returned pointer refers into all_ and lasts only until the next loadFile.
    for (const ApiEnvironment& env : all_) {
        if (env.imAppId == appId)
            return &env;
    }
    return nullptr;
}

QList<QSslCertificate> ApiManager::caCertificates() const
{
    if (current_.caCertificate.isEmpty())
        return {};
    // The file is read again on every call.
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(current_.caCertificate, QSsl::Pem);
    if (certs.isEmpty())
        VLOG_WARNING("api") << "no CA certificate could be read from " << current_.caCertificate;
    return certs;
}

QString ApiManager::filePath() const
{
    return file_;
}
