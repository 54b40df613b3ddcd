#include "stream_relay.h"

#include "relay_connection.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

constexpr int kTokenWords = 4; // 128 random bits

QByteArray randomToken()
{
    quint32 words[kTokenWords];
    // Four 32-bit words make 16 bytes, which toHex turns into 32 characters.
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();
}

} // namespace

StreamRelay::StreamRelay(QObject* parent)
    : QObject(parent)
    , network_(new QNetworkAccessManager(this))
{
    // A redirect may move the stream, but never from https to plain http.
    network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

StreamRelay::~StreamRelay()
{
    close();
}

QString StreamRelay::open(const QString& address)
{
    // Dropping the previous address first means its connections and token never serve the new
    // target.
    close();
    const QUrl url(address, QUrl::StrictMode);
    // Any other scheme, including an empty one, is handed back unrelayed.
    if (url.scheme() != QLatin1String("https"))
        return address;
    if (!url.isValid() || url.host().isEmpty() || !listen())
        return QString();
    target_ = url;
    token_ = randomToken();
    return QStringLiteral("http://127.0.0.1:%1/%2")
        .arg(server_->serverPort())
        .arg(QString::fromLatin1(token_));
}

void StreamRelay::close()
{
    target_.clear();
    token_.clear();
    const QList<RelayConnection*> connections = findChildren<RelayConnection*>(QString(), Qt::FindDirectChildrenOnly);
    for (RelayConnection* connection : connections)
        delete connection;
}

bool StreamRelay::acceptsPath(const QByteArray& path) const
{
    // The path must be "/" followed by exactly the token, so a 32-character token needs a 33-byte
    // path. After close() the token is empty and no path is accepted.
    return !token_.isEmpty() && path.size() == token_.size() + 1 && path.startsWith('/') && path.endsWith(token_);
}

bool StreamRelay::listen()
{
    if (server_)
        return true;
    auto* server = new QTcpServer(this);
    if (!server->listen(QHostAddress::LocalHost)) {
        qWarning("video relay cannot listen on loopback: %s", qPrintable(server->errorString()));
        delete server;
        return false;
    }
    server_ = server;
    connect(server_, &QTcpServer::newConnection, this, &StreamRelay::acceptConnections);
    return true;
}

void StreamRelay::acceptConnections()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // Nothing between a finished play and the next one gets any bytes.
        if (!socket->peerAddress().isLoopback() || token_.isEmpty()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new RelayConnection(socket, this);
    }
}
