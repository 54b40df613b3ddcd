#pragma once

#include "velmoclient/im_endpoint.h"

#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QtGlobal>

// Endpoints of the platform API. The numbers are the platform's.
enum ApiIdentity {
    ApiLogin = 1,          // user name + password -> short token (local parent client)
    ApiServerTime = 2,     // server clock
    ApiReportIntake = 3,   // analytics events
    ApiVodStream = 4,      // video stream addresses
    ApiRoomInfo = 25,      // live-room card
    ApiVodRoom = 64,       // video card
    ApiUserSig = 331,
    ApiBaseInfo = 334,
    ApiReport = 335,
    ApiSetAdmin = 336,
    ApiSetBlack = 337,
    ApiBlackList = 338,
    ApiRecall = 339,
    ApiShutTime = 340,
    ApiSlowMode = 360,     // a group's slow mode (owners and administrators)
};

// One named environment of the environment file.
struct ApiEnvironment {
    QString name;
    int type = 0;
    quint64 imAppId = 0;
    QString imHost;        // IM server host ("im/host")
    int imPort = 0;        // IM server port ("im/port")
    // Every IM node to try, in order: "im/endpoints", else im/host + im/port.
    QList<ImEndpoint> imEndpoints;
    QString imDomain;      // IM service domain
    QString uploadOrigin;  // where the IM service keeps uploaded pictures ("https://host:port")
    QString webDomain;     // the platform's web domain (links to it get cards)
    QString liveRoomHost;
    QString videoHost;
    QString caCertificate; // path of the CA to trust, absolute or relative to the file
    QString defaultDomain; // "api/default": the domain of endpoints without their own
    QHash<int, QString> domains;
    QHash<int, QString> paths;
};

// The environment registry. Environments come from one INI file:
//   $VELMO_ENVIRONMENTS, else <application dir>/environments.ini,
//   else <application dir>/../environments.ini.
// Each environment is a group:
//   [local]
//   type=1
//   im/appId=1400000001
//   im/endpoints=127.0.0.1:5222,127.0.0.1:5232,[::1]:5242
//   im/host=127.0.0.1                     (used when im/endpoints is absent)
//   im/port=5222
//   im/domain=velmo.localhost
//   im/upload=https://127.0.0.1:5443      (optional)
//   web/domain=velmo.localhost
//   web/liveRoomHost=https://live.velmo.localhost:8443
//   web/videoHost=https://video.velmo.localhost:8443
//   tls/ca=ca.pem
//   api/default=https://127.0.0.1:8443
//   api/331/domain=https://127.0.0.1:8443   (optional, falls back to api/default)
//   api/331/path=/im/usersig
// im/endpoints lists the nodes of one IM service (a cluster): the IM
// library connects to the first it reaches and, on losing it, moves on to
// the next. Entries are host:port, an IPv6 address in brackets; one that
// does not parse (or a port outside 1..65535) is skipped with a warning.
// Without a usable im/endpoints, im/host and im/port name the only node.
class ApiManager {
public:
    static ApiManager* getInstance();

    // Selects an environment by name; an unknown name selects none (type 0)
    // and logs a warning. An empty name selects the file's "default" key, if any.
    void setEnvironmentType(const QString& name);
    int getEnvironmentType() const;
    QString environmentName() const;

    QString getApiDomain(ApiIdentity id) const;
    QString getApiPath(ApiIdentity id) const;

    const ApiEnvironment& environment() const;
    // Every environment of the file, for lookups by IM application id.
    QList<ApiEnvironment> environments() const;
    const ApiEnvironment* environmentForImAppId(quint64 appId) const;

    // CA certificates of the selected environment (empty when none is named).
    QList<QSslCertificate> caCertificates() const;

    // Reloads from the given file; used by tests and tools. The environment
    // selected by name stays selected, with the file's new values.
    bool loadFile(const QString& path);
    QString filePath() const;

private:
    ApiManager();
    void loadDefaultFile();

    QString file_;
    QString defaultName_;
    QList<ApiEnvironment> all_;
    ApiEnvironment current_;
};
