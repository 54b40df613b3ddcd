#pragma once

#include <QList>
#include <QString>
#include <QUrl>

class QHostAddress;
struct ApiEnvironment;

// Where the window may load a picture from. Pictures named by members
// (messages, profiles) and by scraped pages are loaded by every reader, so
// an address must not make the reader's machine reach into its own network:
// only https, and only hosts whose every address is public, except the
// platform's own servers that the selected environment names (its API,
// uploads and web pages), which may sit anywhere, on loopback on the local
// stack as well.
class PictureSourcePolicy {
public:
    PictureSourcePolicy() = default;
    explicit PictureSourcePolicy(QList<QUrl> namedOrigins);
    static PictureSourcePolicy fromEnvironment(const ApiEnvironment& env);

    // An https address whose scheme, host and port are the environment's.
    bool isNamedOrigin(const QUrl& url) const;
    const QList<QUrl>& namedOrigins() const { return origins_; }

    // Not loopback, private, shared (carrier NAT), link-local, unique-local,
    // unspecified, multicast or broadcast, nor a NAT64 prefix (which reaches
    // IPv4 addresses inside); IPv4-mapped IPv6 addresses are judged as the
    // IPv4 address they carry.
    static bool isPublicAddress(const QHostAddress& address);

    // Whether a host the environment does not name may be reached at
    // `address`: isPublicAddress, unless a test stands in a check of its own
    // for servers it runs on loopback.
    using AddressCheck = bool (*)(const QHostAddress& address);
    bool admitsAddress(const QHostAddress& address) const { return addressCheck_(address); }
    void setAddressCheck(AddressCheck check) { addressCheck_ = check; }

    // The picture address to hand to the window: `url` when it is an https
    // address, else empty (the window then shows its default picture). Data
    // from members and pages never names a local file or another scheme.
    static QString shownAddress(const QString& url);
    static bool isHttps(const QUrl& url);

private:
    QList<QUrl> origins_;
    AddressCheck addressCheck_ = &PictureSourcePolicy::isPublicAddress;

};
