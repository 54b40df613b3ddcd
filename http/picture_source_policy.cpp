/*
 * Decides which picture addresses the window may load. The environment's own https origins are
 * matched by host and port; other hosts are allowed only at addresses outside the closed IPv4 and
 * IPv6 ranges listed here. fromEnvironment gathers the origins once, isNamedOrigin and
 * isPublicAddress are then asked per load, and the range lists are built on first use and kept.
 */
#include "http/picture_source_policy.h"

#include <QHostAddress>
#include <QPair>
#include <velmoclient/api_manager.h>

namespace {

const int kHttpsPort = 443;

// Networks a picture from a member may not come from, as (address, prefix).
const QList<QPair<QHostAddress, int>>& closedIpv4Networks()
{
    // A function-local static is built once, on the first call, and reused by every later check.
    static const QList<QPair<QHostAddress, int>> networks{
        QHostAddress::parseSubnet(QStringLiteral("0.0.0.0/8")),       // this network, unspecified
        QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),      // private
        QHostAddress::parseSubnet(QStringLiteral("100.64.0.0/10")),   // carrier-grade NAT
        QHostAddress::parseSubnet(QStringLiteral("127.0.0.0/8")),     // loopback
        QHostAddress::parseSubnet(QStringLiteral("169.254.0.0/16")),  // link-local, cloud metadata
        QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),   // private
        QHostAddress::parseSubnet(QStringLiteral("192.0.0.0/24")),    // protocol assignments
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")),  // private
        QHostAddress::parseSubnet(QStringLiteral("198.18.0.0/15")),   // benchmarking
        QHostAddress::parseSubnet(QStringLiteral("224.0.0.0/4")),     // multicast
        QHostAddress::parseSubnet(QStringLiteral("240.0.0.0/4")),     // reserved, broadcast
    };
    return networks;
}

const QList<QPair<QHostAddress, int>>& closedIpv6Networks()
{
    // IPv4-mapped addresses (::ffff:0:0/96) are missing from this list because isPublicAddress
    // reads them as IPv4 first.
    static const QList<QPair<QHostAddress, int>> networks{
        QHostAddress::parseSubnet(QStringLiteral("::/128")),          // unspecified
        QHostAddress::parseSubnet(QStringLiteral("::1/128")),         // loopback
        QHostAddress::parseSubnet(QStringLiteral("::/96")),           // IPv4-compatible (deprecated)
        QHostAddress::parseSubnet(QStringLiteral("64:ff9b::/96")),    // NAT64: reaches IPv4 inside
        QHostAddress::parseSubnet(QStringLiteral("64:ff9b:1::/48")),  // NAT64 for local use, the same

        QHostAddress::parseSubnet(QStringLiteral("fc00::/7")),        // unique local
        QHostAddress::parseSubnet(QStringLiteral("fe80::/10")),       // link-local
        QHostAddress::parseSubnet(QStringLiteral("fec0::/10")),       // site-local (deprecated)
        QHostAddress::parseSubnet(QStringLiteral("ff00::/8")),        // multicast
    };
    return networks;
}

bool inAny(const QHostAddress& address, const QList<QPair<QHostAddress, int>>& networks)
{
    for (const auto& network : networks) {
        if (address.isInSubnet(network))
            return true;
    }
    return false;
}

QUrl origin(const QString& address)
{
    // StrictMode rejects malformed text, and an address without a host gives an empty QUrl: a bare
    // "example.org" parses as a path, not a host.
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() ? url : QUrl();
}

} // namespace

PictureSourcePolicy::PictureSourcePolicy(QList<QUrl> namedOrigins)
    : origins_(std::move(namedOrigins))
{
}

PictureSourcePolicy PictureSourcePolicy::fromEnvironment(const ApiEnvironment& env)
{
    // Empty or host-less entries drop out in origin(), and entries not using https drop out in
    // isHttps, so only https origins are kept.
    QStringList addresses{env.defaultDomain, env.uploadOrigin, env.liveRoomHost, env.videoHost};
    for (const QString& domain : env.domains)
        addresses << domain;
    if (!env.webDomain.isEmpty())
        addresses << QStringLiteral("https://") + env.webDomain;
    QList<QUrl> origins;
    for (const QString& address : addresses) {
        const QUrl url = origin(address);
        if (isHttps(url))
            origins << url;
    }
    return PictureSourcePolicy(origins);
}

bool PictureSourcePolicy::isHttps(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

bool PictureSourcePolicy::isNamedOrigin(const QUrl& url) const
{
    if (!isHttps(url))
        return false;
    for (const QUrl& named : origins_) {
        if (named.host().compare(url.host(), Qt::CaseInsensitive) == 0
            && named.port(kHttpsPort) == url.port(kHttpsPort))
            return true;
    }
    return false;
}

bool PictureSourcePolicy::isPublicAddress(const QHostAddress& address)
{
    if (address.isNull())
        return false;
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4) // plain IPv4, or IPv6 carrying one (::ffff:a.b.c.d)
        return !inAny(QHostAddress(ipv4), closedIpv4Networks());
    // Any other protocol is refused rather than checked.
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    return !inAny(address, closedIpv6Networks());
}

QString PictureSourcePolicy::shownAddress(const QString& url)
{
    // The text is returned as given, not in parsed form; anything StrictMode rejects gives an
    // empty string.
    return isHttps(QUrl(url, QUrl::StrictMode)) ? url : QString();
}
