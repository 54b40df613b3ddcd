/*
 * Builds a throw-away certificate chain by running the openssl command inside the temporary
 * directory: generate() writes a subjectAltName extension file, makes a self-signed CA, then a
 * server key and signing request, and signs that request with the CA; the accessors read the
 * resulting files back.
 */
#include "test_certificates.h"

#include <QFile>
#include <QProcess>

bool TestCertificates::run(const QStringList& arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(dir_.path());
    openssl.start(QStringLiteral("openssl"), arguments);
    return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

bool TestCertificates::generate()
{
    QFile ext(dir_.filePath(QStringLiteral("san.ext")));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    ext.close();
    const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // The && chain stops at the first step that fails; each step waits up to 30 seconds and counts
    // only a normal exit with code 0.
    return run(QStringList{"req", "-x509"} + ec + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Velmo Test CA"})
        && run(QStringList{"req"} + ec + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"})
        && run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-out", "server.pem", "-days", "2", "-extfile", "san.ext"});
}

QSslCertificate TestCertificates::serverCertificate() const
{
    return QSslCertificate::fromPath(serverCertificateFile()).value(0);
}

QSslKey TestCertificates::serverKey() const
{
    QFile file(serverKeyFile());
    file.open(QIODevice::ReadOnly);
    return QSslKey(file.readAll(), QSsl::Ec);
}
