/*
 * Keeps a per-user local socket server so that only one instance serves at a time, and lets a
 * later start hand it a single request line. listen first tries to connect, and an answer means
 * another instance owns the name. The server side reads one line per connection, answers ok or
 * error, closes, and emits requestReceived only for valid requests. sendRequest is the client
 * side: it checks the request with the same isValidRequest before sending and waits at most
 * kTimeoutMs for each step.
 */
#include "instance_relay.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace {
constexpr int kMaxRequest = 8 * 1024;
constexpr int kTimeoutMs = 3000;
} // namespace

InstanceRelay::InstanceRelay(const QString& name, QObject* parent)
    : QObject(parent)
    , name_(name)
    , server_(new QLocalServer(this))
{
    // UserAccessOption restricts the socket to the user who runs the server.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &InstanceRelay::onNewConnection);
}

bool InstanceRelay::listen()
{
    QLocalSocket probe;
    probe.connectToServer(name_);
    // A running instance gets half a second to accept; if none does, the name is taken over.
    if (probe.waitForConnected(500))
        return false;
    // Nobody answered: whatever is left under the name is from a crashed run.
    QLocalServer::removeServer(name_);
    return server_->listen(name_);
}

bool InstanceRelay::isValidRequest(const QString& request)
{
    if (request.size() > kMaxRequest)
        return false;
    for (const QChar c : request) {
        // Any control character, such as a newline or a tab, is refused, so a request is always
        // exactly one line.
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return request == QLatin1String("show-login") || request.startsWith(QLatin1String("roomid="))
           || request.startsWith(QLatin1String("web-url="));
}

bool InstanceRelay::sendRequest(const QString& name, const QString& request)
{
    if (!isValidRequest(request))
        return false;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(kTimeoutMs))
        return false;
    socket.write(request.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(kTimeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kTimeoutMs))
            return false;
    }
    // Only a reply line that is exactly ok after trimming counts as accepted.
    return socket.readLine().trimmed() == "ok";
}

void InstanceRelay::onNewConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void InstanceRelay::onReadable(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        // With no newline yet, it waits for more bytes, unless the buffer has already passed
        // kMaxRequest.
        if (socket->bytesAvailable() > kMaxRequest) {
            socket->write("error\n");
            socket->disconnectFromServer();
        }
        return;
    }
    // chopped(1) drops the newline that canReadLine has guaranteed is there.
    const QString request = QString::fromUtf8(socket->readLine()).chopped(1);
    const bool valid = isValidRequest(request);
    socket->write(valid ? "ok\n" : "error\n");
    socket->flush();
    socket->disconnectFromServer();
    if (valid)
        emit requestReceived(request);
}
