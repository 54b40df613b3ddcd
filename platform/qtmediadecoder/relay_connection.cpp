#include "relay_connection.h"

#include "relay_request_head.h"
#include "stream_relay.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>

namespace {

constexpr int kMaxRequestHead = 16 * 1024;
constexpr qint64 kChunk = 64 * 1024;
// Bytes queued towards the player before reading more from the network,
// so that a paused player also pauses the download.
constexpr qint64 kHighWater = 4 * kChunk;

// The headers the player needs for the length, type and seekability of the
// stream; everything else of the origin stays with the relay.
const QList<QByteArray>& passedHeaders()
{
    static const QList<QByteArray> names{"Content-Type", "Content-Length", "Content-Range", "Accept-Ranges"};
    return names;
}

} // namespace

RelayConnection::RelayConnection(QTcpSocket* socket, StreamRelay* relay)
    : QObject(relay)
    , socket_(socket)
    , relay_(relay)
{
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::readyRead, this, &RelayConnection::readRequest);
    connect(socket_, &QTcpSocket::bytesWritten, this, &RelayConnection::pump);
    connect(socket_, &QTcpSocket::disconnected, this, &RelayConnection::finish);
    readRequest();
}

RelayConnection::~RelayConnection()
{
    done_ = true;
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
    socket_->disconnect(this);
}

void RelayConnection::readRequest()
{
    if (reply_ || done_)
        return;
    request_ += socket_->readAll();
    const int end = request_.indexOf("\r\n\r\n");
    if (end < 0) {
        if (request_.size() > kMaxRequestHead)
            reject(431, "Request Header Fields Too Large");
        return;
    }
    handleRequest(request_.left(end));
}

void RelayConnection::handleRequest(const QByteArray& text)
{
    const RelayRequestHead head = RelayRequestHead::parse(text);
    if (head.refusal != 0) {
        reject(head.refusal, head.reason);
        return;
    }
    if (!relay_->acceptsPath(head.path)) {
        reject(404, "Not Found");
        return;
    }
    forward(head.headOnly, head.range);
}

void RelayConnection::forward(bool headOnly, const QByteArray& range)
{
    headOnly_ = headOnly;
    QNetworkRequest request(relay_->target());
    // The player counts bytes against Content-Length and Content-Range, so
    // the body must come through exactly as the origin sends it.
    request.setRawHeader("Accept-Encoding", "identity");
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    QNetworkAccessManager* network = relay_->network();
    reply_ = headOnly ? network->head(request) : network->get(request);
    reply_->setReadBufferSize(kHighWater);
    connect(reply_, &QNetworkReply::readyRead, this, &RelayConnection::pump);
    connect(reply_, &QNetworkReply::finished, this, &RelayConnection::pump);
    connect(reply_, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
        for (const QSslError& error : errors)
            qWarning("video stream from %s refused: %s", qPrintable(relay_->target().host()),
                     qPrintable(error.errorString()));
    });
}

void RelayConnection::sendHead()
{
    headSent_ = true;
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0) {
        // No answer from the origin at all: refused certificate, no route,
        // no such host. The player sees a failed open.
        qWarning("video stream from %s failed: %s", qPrintable(relay_->target().host()),
                 qPrintable(reply_->errorString()));
        reject(502, "Bad Gateway");
        return;
    }
    QByteArray reason = reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    if (reason.isEmpty())
        reason = "Status";
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    for (const QByteArray& name : passedHeaders()) {
        if (reply_->hasRawHeader(name))
            head += name + ": " + reply_->rawHeader(name) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    socket_->write(head);
}

void RelayConnection::pump()
{
    if (done_ || !reply_)
        return;
    if (!headSent_) {
        if (reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull() && !reply_->isFinished())
            return;
        sendHead();
        if (done_)
            return;
    }
    while (socket_->bytesToWrite() < kHighWater && reply_->bytesAvailable() > 0) {
        const QByteArray chunk = reply_->read(kChunk);
        if (!headOnly_)
            socket_->write(chunk);
    }
    if (reply_->isFinished() && reply_->bytesAvailable() == 0) {
        done_ = true;
        closeWhenWritten();
    }
}

void RelayConnection::reject(int status, const QByteArray& reason)
{
    done_ = true;
    socket_->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    closeWhenWritten();
}

void RelayConnection::closeWhenWritten()
{
    socket_->disconnectFromHost();
    // A socket the player already closed sends no disconnected() any more.
    if (socket_->state() == QAbstractSocket::UnconnectedState)
        finish();
}

void RelayConnection::finish()
{
    deleteLater();
}
