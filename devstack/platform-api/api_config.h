#pragma once

#include <QString>
#include <QStringList>

// Settings of one service instance: an INI file (--config) overridden by
// command-line options. Secrets are never given inline, only as file paths.
class ApiConfig {
public:
    QString host = "127.0.0.1";
    int port = 8443;
    QString certFile, keyFile;
    QString database;          // SQLite file, or postgresql://user:password@host:port/name
    QString jwtKeyFile;        // {"kty":"oct","k":"..."}, shared with the IM server
    QString tokenSecretFile;   // at least 32 bytes
    QString imDomain = "velmo.localhost";
    QString mucService = "groups.velmo.localhost";
    QString imAdminApi;        // e.g. http://127.0.0.1:5280/api; empty with --no-im
    QString imAdminCredentialsFile;
    QString imAdminCaFile;     // CA that signed the admin API's HTTPS certificate
    bool noIm = false;
    QString wwwDir, mediaDir;
    QString publicUrl;
    int sweepIntervalMs = 5000;
    qint64 tokenLifetimeSeconds = 7 * 24 * 3600;
    qint64 userSigLifetimeSeconds = 24 * 3600; // tests shorten it to see reconnects refused
    // Signatures and logins let in at once and per second (0: no cap).
    int signaturesInProgress = 64;
    double signaturesPerSecond = 500;
    int loginsInProgress = 16;
    double loginsPerSecond = 0;
    QString seedStateDir;      // non-empty: seed the database and exit
    int crowdMembers = 0;      // with seedStateDir: only add this many load-test members
    QString crowdGroup = "10001";

    // Returns false and fills error when the arguments or the file are unusable.
    bool parse(const QStringList& arguments, QString* error);

private:
    void readFile(const QString& path);
    bool check(QString* error) const;
};
