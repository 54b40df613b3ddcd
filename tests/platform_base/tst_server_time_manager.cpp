/*
 * Tests ServerTimeManager against local HTTP and HTTPS servers. Each test picks its endpoint by
 * writing an environments.ini and loading it into the ApiManager singleton. A test writes the
 * config with selectEnvironment and sets what the fake server answers. runOnce then builds a fresh
 * manager, calls asyncRequest and waits for a single finished signal carrying the success flag. On
 * success the static hasOffset, offsetMs and serverNowMs must follow the server's clock; after any
 * bad reply the earlier offset must be unchanged. The TLS cases use the openssl tool to make a CA,
 * an unrelated CA and a server certificate, and check that only the CA named in the config is
 * trusted.
 */
#include <clientbase/server_time_manager.h>
#include <velmoclient/api_manager.h>

#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Answers every request on a loopback port with one fixed HTTP reply.
class TinyHttpServer : public QObject {
public:
    // The text sent after "HTTP/1.1 ". Tests change it to check non-200 replies, and init() resets
    // it.
    QByteArray status = "200 OK";
    QByteArray body;
    // Counts only requests whose headers arrived in full.
    int requests = 0;
    // Collects raw bytes from every read and every connection until init() clears it, so it starts
    // with the first request line seen since the reset.
    QByteArray lastRequest;

    // Port 0 lets the system choose a free port, and port() reports it after listen succeeds.
    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server_.serverPort(); }

    TinyHttpServer()
    {
        // The loop drains every connection queued before this slot ran, giving each its own
        // readyRead handler.
        connect(&server_, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { answer(socket); });
        });
    }

private:
    void answer(QTcpSocket* socket)
    {
        // Bytes are appended, not replaced, because a request may arrive over several reads. The
        // reply waits for the blank line that ends the headers.
        lastRequest += socket->readAll();
        if (!lastRequest.contains("\r\n\r\n"))
            return;
        ++requests;
        // Content-Length marks where the body ends, and "Connection: close" tells the client not
        // to reuse the socket.
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
        // The socket is deleted only once it reports disconnected, so it is not freed while the
        // reply is still being sent.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer server_;
};

// The same reply over TLS with a certificate the test's own CA signed.
class TinyHttpsServer : public QTcpServer {
public:
    QByteArray body;
    int requests = 0;
    QSslCertificate certificate;
    QSslKey key;

protected:
    // Overriding incomingConnection wraps each accepted descriptor in a QSslSocket instead of the
    // plain QTcpSocket that QTcpServer would create.
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        // If the descriptor cannot be adopted, the socket is freed and the connection gets no
        // answer.
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // The certificate and key must be in place before startServerEncryption begins the
        // handshake.
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        connect(socket, &QSslSocket::readyRead, this, [this, socket]() {
            // Each chunk read is checked on its own; nothing is accumulated here.
            if (!socket->readAll().contains("\r\n\r\n"))
                return;
            // A request is counted only after the handshake succeeded and the headers arrived, so
            // a rejected handshake leaves requests at 0.
            ++requests;
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        // readyRead fires only with decrypted data once this handshake completes.
        socket->startServerEncryption();
    }
};

// Returns true only if openssl finishes within 30 seconds with a normal exit and status 0. If the
// binary cannot start, waitForFinished returns false.
bool openssl(const QStringList& args, const QString& workDir)
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.start("openssl", args);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A CA that signs the server's certificate, and an unrelated one.
bool makeCertificates(const QString& dir)
{
    // The shared options create a new prime256v1 EC key, stored unencrypted by -nodes, so it loads
    // without a passphrase.
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    QFile ext(QDir(dir).filePath("server.ext"));
    if (!ext.open(QIODevice::WriteOnly) || ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n") < 0)
        return false;
    ext.close();
    // The steps run in order, and && stops at the first failure: two self-signed CAs valid for 2
    // days, then a server key and request, then that request signed by ca.pem with server.ext.
    return openssl(QStringList{"req", "-x509"} + ec + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Time Test CA"}, dir) &&
           openssl(QStringList{"req", "-x509"} + ec + QStringList{"-keyout", "other.key", "-out", "other.pem", "-days", "2", "-subj", "/CN=Other CA"}, dir) &&
           openssl(QStringList{"req"} + ec + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}, dir) &&
           openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                    "-out", "server.pem", "-days", "2", "-extfile", "server.ext"}, dir);
}

} // namespace

class TestServerTimeManager : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void offsetFromServerTime();
    void badRepliesFail_data();
    void badRepliesFail();
    void refusedPortFails();
    void missingEndpointFailsThroughEventLoop();
    void unreadableCaFailsWithoutConnecting();
    void httpsTrustsOnlyTheEnvironmentCa_data();
    void httpsTrustsOnlyTheEnvironmentCa();

private:
    bool selectEnvironment(const QString& domain, const QString& extra = QString());
    bool runOnce(bool* ok);

    // Holds environments.ini and the tls subdirectory for the whole run, so certificates made by
    // the first HTTPS row are reused.
    QTemporaryDir dir_;
    // One server serves every plain-HTTP test. It listens from initTestCase on, and init() resets
    // its reply before each test.
    TinyHttpServer server_;
};

void TestServerTimeManager::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY(server_.listen());
}

void TestServerTimeManager::init()
{
    server_.status = "200 OK";
    server_.body.clear();
    server_.requests = 0;
    server_.lastRequest.clear();
}

// Writes a single "test" section whose api/default is the base URL and api/2/path the server-time
// path. Any extra line, such as tls/ca, goes into the same section.
bool TestServerTimeManager::selectEnvironment(const QString& domain, const QString& extra)
{
    const QString path = dir_.filePath("environments.ini");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(QString("[test]\ntype=1\napi/default=%1\napi/2/path=/api/servertime\n%2\n").arg(domain, extra).toUtf8());
    file.close();
    ApiManager::getInstance()->setEnvironmentType(QString());
    const bool loaded = ApiManager::getInstance()->loadFile(path);
    // "test" is selected after the load so the section just written is the one in use. The result
    // is still the load's success.
    ApiManager::getInstance()->setEnvironmentType("test");
    return loaded;
}

bool TestServerTimeManager::runOnce(bool* ok)
{
    // Each call gets a fresh manager that is destroyed on return. The offset is read through
    // static members, so it outlives the manager.
    ServerTimeManager manager;
    QSignalSpy spy(&manager, &ServerTimeManager::finished);
    manager.asyncRequest();
    // Fails on a 15-second timeout, or when finished has fired more than once by the time wait
    // returns.
    if (!spy.wait(15000) || spy.count() != 1)
        return false;
    *ok = spy.first().first().toBool();
    return true;
}

void TestServerTimeManager::offsetFromServerTime()
{
    QVERIFY(selectEnvironment(QString("http://127.0.0.1:%1").arg(server_.port())));
    // The server clock is set one hour ahead, 3600 * 1000 = 3,600,000 ms. The measured offset must
    // land within 2,000 ms of that to allow for request time.
    const qint64 ahead = 3600 * 1000;
    server_.body = QString(R"({"error":0,"msg":"","data":{"serverTime":%1}})")
                       .arg(QDateTime::currentMSecsSinceEpoch() + ahead)
                       .toUtf8();
    bool ok = false;
    QVERIFY(runOnce(&ok));
    QVERIFY(ok);
    // The manager must send a GET to the path given by api/2/path.
    QVERIFY(server_.lastRequest.startsWith("GET /api/servertime HTTP/1.1"));
    QVERIFY(ServerTimeManager::hasOffset());
    QVERIFY2(qAbs(ServerTimeManager::offsetMs() - ahead) < 2000, qPrintable(QString::number(ServerTimeManager::offsetMs())));
    // serverNowMs must equal the local clock plus the offset, within the same 2-second allowance.
    QVERIFY(qAbs(ServerTimeManager::serverNowMs() - QDateTime::currentMSecsSinceEpoch() - ahead) < 2000);
}

void TestServerTimeManager::badRepliesFail_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("error envelope") << QByteArray("200 OK") << QByteArray(R"({"error":5,"msg":"busy","data":{"serverTime":1}})");
    QTest::newRow("no serverTime") << QByteArray("200 OK") << QByteArray(R"({"error":0,"msg":"","data":{}})");
    QTest::newRow("serverTime text") << QByteArray("200 OK") << QByteArray(R"({"error":0,"data":{"serverTime":"x"}})");
    // 1e300 is a valid JSON number but far beyond any 64-bit millisecond count.
    QTest::newRow("serverTime beyond any clock") << QByteArray("200 OK")
                                                 << QByteArray(R"({"error":0,"msg":"","data":{"serverTime":1e300}})");
    QTest::newRow("not json") << QByteArray("200 OK") << QByteArray("<html>maintenance</html>");
    const QByteArray good = R"({"error":0,"msg":"","data":{"serverTime":1700000000000}})";
    // A repeated top-level "error" key must be refused even though both copies are 0.
    QTest::newRow("repeated key") << QByteArray("200 OK")
                                  << QByteArray(R"({"error":0,"msg":"","data":{"serverTime":1700000000000},"error":0})");
    // The same well-formed envelope must still fail with a leading byte order mark or with text
    // after it.
    QTest::newRow("byte order mark") << QByteArray("200 OK") << "\xEF\xBB\xBF" + good;
    QTest::newRow("text after the envelope") << QByteArray("200 OK") << good + " {}";
    // A 500 status fails even though the envelope is well formed.
    QTest::newRow("http 500") << QByteArray("500 Internal Server Error")
                              << QByteArray(R"({"error":0,"msg":"","data":{"serverTime":1}})");
}

void TestServerTimeManager::badRepliesFail()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, body);
    QVERIFY(selectEnvironment(QString("http://127.0.0.1:%1").arg(server_.port())));
    server_.status = status;
    server_.body = body;
    // offsetMs is static and may still hold the value from an earlier test. A failed request must
    // leave it exactly as it was.
    const qint64 before = ServerTimeManager::offsetMs();
    bool ok = true;
    QVERIFY(runOnce(&ok));
    QVERIFY(!ok);
    // One request shows the failure came from reading the reply, not from never connecting.
    QCOMPARE(server_.requests, 1);
    QCOMPARE(ServerTimeManager::offsetMs(), before);
}

void TestServerTimeManager::refusedPortFails()
{
    // Listening and then closing gives a port that was free a moment ago, so a connection there
    // should be refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    QVERIFY(selectEnvironment(QString("http://127.0.0.1:%1").arg(port)));
    bool ok = true;
    QVERIFY(runOnce(&ok));
    QVERIFY(!ok);
}

void TestServerTimeManager::missingEndpointFailsThroughEventLoop()
{
    // An environment type with no section gives no endpoint, yet failure must still arrive as a
    // signal.
    ApiManager::getInstance()->setEnvironmentType("no-such-environment");
    ServerTimeManager manager;
    QSignalSpy spy(&manager, &ServerTimeManager::finished);
    manager.asyncRequest();
    QCOMPARE(spy.count(), 0); // callers connect after asking; the answer must come later
    // wait runs the event loop for up to 5 seconds until finished arrives.
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.first().first().toBool(), false);
}

void TestServerTimeManager::unreadableCaFailsWithoutConnecting()
{
    // An https URL pointing at the plain HTTP server, with a tls/ca file that does not exist. The
    // failure must come before any socket is opened.
    QVERIFY(selectEnvironment(QString("https://127.0.0.1:%1").arg(server_.port()), "tls/ca=missing-ca.pem"));
    server_.body = R"({"error":0,"msg":"","data":{"serverTime":1}})";
    bool ok = true;
    QVERIFY(runOnce(&ok));
    QVERIFY(!ok);
    // 100 ms gives any stray connection time to reach the server before the test checks that none
    // did.
    QTest::qWait(100);
    QCOMPARE(server_.requests, 0);
    QVERIFY(server_.lastRequest.isEmpty());
}

void TestServerTimeManager::httpsTrustsOnlyTheEnvironmentCa_data()
{
    QTest::addColumn<QString>("ca");
    QTest::addColumn<bool>("ok");
    QTest::newRow("signing CA") << "ca.pem" << true;
    QTest::newRow("unrelated CA") << "other.pem" << false;
}

void TestServerTimeManager::httpsTrustsOnlyTheEnvironmentCa()
{
    QFETCH(QString, ca);
    QFETCH(bool, ok);
    // The TLS rows need Qt to have an SSL backend.
    QVERIFY(QSslSocket::supportsSsl());
    const QString tlsDir = dir_.filePath("tls");
    // Certificates are made only once per run, so the second row reuses the first row's files.
    if (!QFile::exists(QDir(tlsDir).filePath("server.pem"))) {
        QVERIFY(QDir().mkpath(tlsDir));
        QVERIFY(makeCertificates(tlsDir));
    }
    TinyHttpsServer https;
    QFile cert(QDir(tlsDir).filePath("server.pem"));
    QFile key(QDir(tlsDir).filePath("server.key"));
    QVERIFY(cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
    https.certificate = QSslCertificate(&cert);
    // The key is loaded as EC to match the prime256v1 key made by makeCertificates.
    https.key = QSslKey(&key, QSsl::Ec);
    QVERIFY(!https.certificate.isNull() && !https.key.isNull());
    https.body = QString(R"({"error":0,"msg":"","data":{"serverTime":%1}})")
                     .arg(QDateTime::currentMSecsSinceEpoch())
                     .toUtf8();
    QVERIFY(https.listen(QHostAddress::LocalHost, 0));
    // The tls/ca line names either the CA that signed the server certificate or the unrelated one.
    // Only the first should let the handshake succeed.
    QVERIFY(selectEnvironment(QString("https://127.0.0.1:%1").arg(https.serverPort()), "tls/ca=tls/" + ca));

    // The flag starts as the opposite of the expected result, so it passes only if runOnce
    // actually stored the outcome.
    bool result = !ok;
    QVERIFY(runOnce(&result));
    QCOMPARE(result, ok);
    // With the wrong CA the handshake must fail, so the server never sees a complete request.
    QCOMPARE(https.requests, ok ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestServerTimeManager)
#include "tst_server_time_manager.moc"
