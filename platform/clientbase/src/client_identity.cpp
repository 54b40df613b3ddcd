/*
 * Holds process-wide client identity: a MAC address lookup, a version string guarded by a mutex,
 * and an atomic key type.
 */
#include "clientbase/client_identity.h"

#include <QMutex>
#include <QNetworkInterface>
#include <atomic>

namespace {

// Function-local statics are built on first use, whichever caller comes first.
QMutex& versionMutex()
{
    static QMutex mutex;
    return mutex;
}

QString& versionText()
{
    static QString version;
    return version;
}

std::atomic<int> g_fuzzyKeyType{0};

} // namespace

QString queryMacAddress()
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const QString mac = iface.hardwareAddress();
        // Six groups only: tunnels report shorter all-zero addresses.
        if (mac.size() == 17 && mac != QLatin1String("00:00:00:00:00:00"))
            return mac.toLower();
    }
    return QString();
}

void setClientVersion(const QString& version)
{
    QMutexLocker lock(&versionMutex());
    versionText() = version;
}

QString clientVersion()
{
    QMutexLocker lock(&versionMutex());
    return versionText();
}

void InitFuzzyKeyType(int type)
{
    g_fuzzyKeyType = type;
}

int fuzzyKeyType()
{
    return g_fuzzyKeyType;
}
