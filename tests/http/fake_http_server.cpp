/*
 * Runs a loopback HTTP server for tests that records each request (method, path, decoded query,
 * lowercased headers, body and form pairs) in `requests` and answers from a replaceable handler.
 * Each connection's bytes gather in a buffer of their own. onData cuts as many complete requests
 * as the buffer holds and passes each one's handler result to answer, which writes it after its
 * delay, writes nothing, or aborts the connection. Connections use TLS once enableTls has supplied
 * a key. installEnvironment writes an ini that points ApiManager's API ids at this server.
 */
#include "fake_http_server.h"

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <velmoclient/api_manager.h>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace {

// Qt's HTTP client writes a POST's head and body in two sends without
// TCP_NODELAY, so Nagle holds the body back until the head is acknowledged.
// A server that delays its ACK (Linux: up to 40 ms) then stalls every POST.
// Real servers answer that with an immediate ACK; so must this one. The
// option does not stick, so it is set again after every read.
void acknowledgeAtOnce(QTcpSocket* socket)
{
#if defined(Q_OS_LINUX) && defined(TCP_QUICKACK)
    const int one = 1;
    const qintptr fd = socket->socketDescriptor();
    // A socket without a descriptor reports -1 and is left alone.
    if (fd >= 0)
        ::setsockopt(int(fd), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
#else
    Q_UNUSED(socket);
#endif
}

// Splits on '&'. A part without '=' gives an empty value, so "a&b=%41+c" gives ("a","") and
// ("b","A c"). '+' becomes a space before percent-decoding, and empty input gives an empty list.
QList<QPair<QString, QString>> decodePairs(const QByteArray& text)
{
    QList<QPair<QString, QString>> out;
    if (text.isEmpty())
        return out;
    for (const QByteArray& part : text.split('&')) {
        const int eq = part.indexOf('=');
        const QByteArray key = eq < 0 ? part : part.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        out.append({QUrl::fromPercentEncoding(QByteArray(key).replace('+', ' ')),
                    QUrl::fromPercentEncoding(QByteArray(value).replace('+', ' '))});
    }
    return out;
}

} // namespace

// Query pairs come first, then form pairs; every match is kept in that order, duplicates included.
QStringList RecordedRequest::values(const QString& key) const
{
    QStringList out;
    for (const auto& p : query + form) {
        if (p.first == key)
            out.append(p.second);
    }
    return out;
}

FakeHttpServer::FakeHttpServer()
{
    // Port 0 lets the system choose a free port, which baseUrl then reads back.
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, &FakeHttpServer::onConnection);
    reply(R"({"error":0,"msg":"","data":{}})");
}

// Only stores the pair. Connections accepted afterwards use TLS, and baseUrl switches to https.
void FakeHttpServer::enableTls(const QSslCertificate& certificate, const QSslKey& key)
{
    certificate_ = certificate;
    key_ = key;
}

QString FakeHttpServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(key_.isNull() ? "http" : "https").arg(serverPort());
}

void FakeHttpServer::incomingConnection(qintptr handle)
{
    if (key_.isNull()) {
        QTcpServer::incomingConnection(handle);
        return;
    }
    // Handed on as a QTcpSocket before the handshake ends, so onConnection treats plain and TLS
    // connections alike.
    auto* socket = new QSslSocket(this);
    socket->setSocketDescriptor(handle);
    socket->setLocalCertificate(certificate_);
    socket->setPrivateKey(key_);
    addPendingConnection(socket);
    socket->startServerEncryption();
}

void FakeHttpServer::reply(const QByteArray& body, int status)
{
    // Replaces any earlier handler, so every later request gets this same body and status.
    handler_ = [body, status](const RecordedRequest&) {
        CannedReply r;
        r.status = status;
        r.body = body;
        return r;
    };
}

bool FakeHttpServer::waitForRequests(int count, int timeoutMs)
{
    // Counts every request recorded so far, including those from before the call.
    return QTest::qWaitFor([&]() { return requests.size() >= count; }, timeoutMs);
}

bool FakeHttpServer::installEnvironment(QTemporaryDir& dir, const QString& base, const QString& caFile)
{
    const QString file = dir.filePath(QStringLiteral("environments.ini"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // With no base given, the server's own URL becomes the default API address.
    QByteArray ini = "default=test\n[test]\ntype=1\napi/default=" + (base.isEmpty() ? baseUrl() : base).toUtf8() + "\n";
    // Each pair is an API id and its path, written as api/<id>/path=<path>.
    const QList<QPair<int, const char*>> paths = {
        {3, "/report/intake"}, {4, "/vod/stream"}, {25, "/live/room/"}, {64, "/vod/room"}, {331, "/im/usersig"},
        {334, "/group/baseinfo"}, {335, "/group/report"}, {336, "/group/admin"}, {337, "/group/black"},
        {338, "/group/blacklist"}, {339, "/group/recall"}, {340, "/group/shuttime"}, {360, "/group/slowmode"}};
    if (!caFile.isEmpty())
        ini += "tls/ca=" + caFile.toUtf8() + "\n";
    for (const auto& p : paths)
        ini += "api/" + QByteArray::number(p.first) + "/path=" + p.second + "\n";
    out.write(ini);
    out.close();
    // Returns false only when the file cannot be written; the loader's own result is not checked.
    ApiManager::getInstance()->loadFile(file);
    ApiManager::getInstance()->setEnvironmentType(QStringLiteral("test"));
    return true;
}

void FakeHttpServer::onConnection()
{
    while (QTcpSocket* socket = nextPendingConnection()) {
        // Turns off Nagle for the server's own writes, so answers go out at once.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        acknowledgeAtOnce(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
            // The buffer goes away with the connection, so a partial request left in it is
            // dropped.
            buffers_.remove(socket);
            socket->deleteLater();
        });
    }
}

// Parses as many whole requests as the buffer holds.
void FakeHttpServer::onData(QTcpSocket* socket)
{
    // The first read creates an empty buffer for the socket.
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    acknowledgeAtOnce(socket);
    for (;;) {
        const int headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        // The head is split on '\n' and trimmed, so "POST /group/black?a=1 HTTP/1.1" gives method
        // POST, path /group/black and query ("a","1").
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        RecordedRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        const QByteArray target = first.value(1);
        const int q = target.indexOf('?');
        request.path = QUrl::fromPercentEncoding(q < 0 ? target : target.left(q));
        request.query = decodePairs(q < 0 ? QByteArray() : target.mid(q + 1));
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            // Lines without a name before a colon are skipped.
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // Without a Content-Length header the body length is 0.
        const int length = request.headers.value("content-length").toInt();
        // Nothing is removed until the whole body is in, so the head is parsed again on the next
        // read. With the head ending at offset 100 and a length of 20, 124 bytes are needed.
        if (buffer.size() < headEnd + 4 + length)
            return;
        request.body = buffer.mid(headEnd + 4, length);
        buffer.remove(0, headEnd + 4 + length);
        if (request.headers.value("content-type").startsWith("application/x-www-form-urlencoded"))
            request.form = decodePairs(request.body);
        requests.append(request);
        // Every complete request is recorded before it is answered, and the loop goes on to any
        // request that follows it in the buffer.
        answer(socket, handler_(request));
    }
}

void FakeHttpServer::answer(QTcpSocket* socket, const CannedReply& reply)
{
    // A silent reply leaves the request recorded but unanswered, with the connection still open.
    if (reply.silent)
        return;
    if (reply.hangUp) {
        // Later: the socket's buffer is still being read.
        QMetaObject::invokeMethod(socket, &QAbstractSocket::abort, Qt::QueuedConnection);
        return;
    }
    // The reason phrase is always "X", and the Content-Length is taken from the body's size.
    const QByteArray text = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Type: "
        + reply.contentType + "\r\nContent-Length: " + QByteArray::number(reply.body.size())
        + "\r\nConnection: keep-alive\r\n\r\n" + reply.body;
    // A socket deleted after a disconnect before the delay ends is not written to. A delay of 0
    // still waits for the event loop.
    QPointer<QTcpSocket> target(socket);
    QTimer::singleShot(reply.delayMs, this, [target, text]() {
        if (target)
            target->write(text);
    });
}
