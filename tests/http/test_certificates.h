#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

// A throw-away CA and a server certificate for 127.0.0.1 signed by it, made
// with the openssl tool in a temporary directory.
class TestCertificates {
public:
    bool generate();

    QString caFile() const { return dir_.filePath(QStringLiteral("ca.pem")); }
    QString serverCertificateFile() const { return dir_.filePath(QStringLiteral("server.pem")); }
    QString serverKeyFile() const { return dir_.filePath(QStringLiteral("server.key")); }
    QSslCertificate serverCertificate() const;
    QSslKey serverKey() const;

private:
    bool run(const QStringList& arguments);

    QTemporaryDir dir_;
};
