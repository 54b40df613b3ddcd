/*
 * Runs a local-socket server that sends each encoded message to every connected child and only
 * counts what children write back. Each accepted socket is kept in children_ until it disconnects,
 * when it is removed and deleted later, so send() reaches only live connections.
 */
#include "parent_channel_server.h"

#include <QLocalServer>
#include <QLocalSocket>

#include "velmoclient/vchannel_frame.h"
#include "velmoclient/vmessage.h"

#include <cstdio>

ParentChannelServer::ParentChannelServer(QObject* parent)
    : QObject(parent)
    , server_(new QLocalServer(this))
{
    // Only processes of this user may listen in on login tokens.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &ParentChannelServer::onNewConnection);
}

bool ParentChannelServer::listen(const QString& name)
{
    return server_->listen(name);
}

QString ParentChannelServer::name() const
{
    return server_->serverName();
}

QString ParentChannelServer::errorString() const
{
    return server_->errorString();
}

int ParentChannelServer::send(const VMessage& message)
{
    const QByteArray frame = VChannelFrame::encode(message);
    // The frame is encoded once and the same bytes go to each child; flush() pushes them out now
    // instead of waiting for the event loop.
    for (QLocalSocket* child : qAsConst(children_)) {
        child->write(frame);
        child->flush();
    }
    return children_.size();
}

void ParentChannelServer::onNewConnection()
{
    // Loops until no connection is pending, because one newConnection signal can stand for several
    // queued clients.
    while (QLocalSocket* child = server_->nextPendingConnection()) {
        children_.append(child);
        connect(child, &QLocalSocket::readyRead, this, [this, child] { onChildReadable(child); });
        connect(child, &QLocalSocket::disconnected, this, [this, child] {
            children_.removeAll(child);
            // deleteLater() because this runs inside the socket's own signal.
            child->deleteLater();
            emit childDisconnected();
        });
        emit childConnected();
    }
}

void ParentChannelServer::onChildReadable(QLocalSocket* child)
{
    const qint64 count = child->readAll().size();
    // The warning is printed once, on the first bytes ever received; later bytes only raise the
    // count.
    if (count > 0 && bytesFromChildren_ == 0)
        std::fprintf(stderr, "warning: a chat room wrote to the one-way channel\n");
    bytesFromChildren_ += count;
}
