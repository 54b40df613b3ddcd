#include <clientbase/server_time_manager.h>
#include <velmoclient/api_manager.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Answers every request on a loopback port with one fixed HTTP reply.
class TinyHttpServer : public QObject {
public:
    QByteArray status = "200 OK";
    QByteArray body;
    int requests = 0;
    QByteArray lastRequest;

    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server_.serverPort(); }

    TinyHttpServer()
    {
        connect(&server_, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { answer(socket); });
        });
    }

private:
    void answer(QTcpSocket* socket)
    {
        lastRequest += socket->readAll();
        if (!lastRequest.contains("\r\n\r\n"))
            return;
        ++requests;
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer server_;
};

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

private:
    bool selectEnvironment(const QString& domain, const QString& extra = QString());
    bool runOnce(bool* ok);

    QTemporaryDir dir_;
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
    ApiManager::getInstance()->setEnvironmentType("test");
    return loaded;
}

bool TestServerTimeManager::runOnce(bool* ok)
{
    ServerTimeManager manager;
    QSignalSpy spy(&manager, &ServerTimeManager::finished);
    manager.asyncRequest();
    if (!spy.wait(15000) || spy.count() != 1)
        return false;
    *ok = spy.first().first().toBool();
    return true;
}

void TestServerTimeManager::offsetFromServerTime()
{
    QVERIFY(selectEnvironment(QString("http://127.0.0.1:%1").arg(server_.port())));
    const qint64 ahead = 3600 * 1000;
    server_.body = QString(R"({"error":0,"msg":"","data":{"serverTime":%1}})")
                       .arg(QDateTime::currentMSecsSinceEpoch() + ahead)
                       .toUtf8();
    bool ok = false;
    QVERIFY(runOnce(&ok));
    QVERIFY(ok);
    QVERIFY(server_.lastRequest.startsWith("GET /api/servertime HTTP/1.1"));
    QVERIFY(ServerTimeManager::hasOffset());
    QVERIFY2(qAbs(ServerTimeManager::offsetMs() - ahead) < 2000, qPrintable(QString::number(ServerTimeManager::offsetMs())));
    QVERIFY(qAbs(ServerTimeManager::serverNowMs() - QDateTime::currentMSecsSinceEpoch() - ahead) < 2000);
}

void TestServerTimeManager::badRepliesFail_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("error envelope") << QByteArray("200 OK") << QByteArray(R"({"error":5,"msg":"busy","data":{"serverTime":1}})");
    QTest::newRow("no serverTime") << QByteArray("200 OK") << QByteArray(R"({"error":0,"msg":"","data":{}})");
    QTest::newRow("serverTime text") << QByteArray("200 OK") << QByteArray(R"({"error":0,"data":{"serverTime":"x"}})");
    QTest::newRow("not json") << QByteArray("200 OK") << QByteArray("<html>maintenance</html>");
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
    const qint64 before = ServerTimeManager::offsetMs();
    bool ok = true;
    QVERIFY(runOnce(&ok));
    QVERIFY(!ok);
    QCOMPARE(server_.requests, 1);
    QCOMPARE(ServerTimeManager::offsetMs(), before);
}

void TestServerTimeManager::refusedPortFails()
{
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
    ApiManager::getInstance()->setEnvironmentType("no-such-environment");
    ServerTimeManager manager;
    QSignalSpy spy(&manager, &ServerTimeManager::finished);
    manager.asyncRequest();
    QCOMPARE(spy.count(), 0); // callers connect after asking; the answer must come later
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.first().first().toBool(), false);
}

void TestServerTimeManager::unreadableCaFailsWithoutConnecting()
{
    QVERIFY(selectEnvironment(QString("https://127.0.0.1:%1").arg(server_.port()), "tls/ca=missing-ca.pem"));
    server_.body = R"({"error":0,"msg":"","data":{"serverTime":1}})";
    bool ok = true;
    QVERIFY(runOnce(&ok));
    QVERIFY(!ok);
    QTest::qWait(100);
    QCOMPARE(server_.requests, 0);
    QVERIFY(server_.lastRequest.isEmpty());
}

QTEST_GUILESS_MAIN(TestServerTimeManager)
#include "tst_server_time_manager.moc"
