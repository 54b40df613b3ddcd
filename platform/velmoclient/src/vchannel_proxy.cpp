/*
 * Connects a child process to its parent over a read-only local socket, decodes incoming frames
 * and passes each message along a chain of filters, together with connect, close and error events.
 * Private holds the current socket, the decoder, the filter list and the flags that tell a local
 * close from a lost link. A filter may close, reconnect or delete the channel from any callback.
 * For that reason each delivery loop works on a copy of the list and stops when the channel or its
 * socket has changed.
 */
#include "velmoclient/vchannel_proxy.h"

#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include "velmoclient/vchannel_frame.h"
#include "velmoclient/vmessage.h"
#include "velmoclient/vmessage_filter.h"
#include "vllog2/vllog2.h"

namespace {
const char kTag[] = "channel";
constexpr int kChildMode = 1;
} // namespace

class VChannel::Private {
public:
    int mode = kChildMode;
    QString name;
    QLocalSocket* socket = nullptr;
    VChannelFrameDecoder decoder;
    QList<VMessageFilter*> filters;
    bool connected = false;
    // After a local close() only connectChannel() opens the channel again;
    // a reconnect timer still pending must not.
    bool closedLocally = false;
    // Counts socket openings, so a deferred error report can tell whether it still belongs to the
    // current attempt.
    quint64 attempt = 0;
};

VChannel::VChannel(int mode, QObject* parent)
    : QObject(parent)
    , d(new Private)
{
    d->mode = mode;
    if (mode != kChildMode)
        VLOG_WARNING(kTag) << "channel mode " << mode << " is not supported, using the reading child mode";
}

VChannel::~VChannel()
{
    // The socket is dropped first so no socket signal arrives while the filters receive
    // onFilterRemoved.
    dropSocket();
    removeAllFilter();
    delete d;
}

void VChannel::connectChannel(const QString& name)
{
    d->name = name;
    d->closedLocally = false;
    openSocket();
}

void VChannel::reconnect()
{
    if (d->name.isEmpty() || d->closedLocally)
        return;
    openSocket();
}

void VChannel::close()
{
    d->closedLocally = true;
    dropSocket();
    // A local close reaches filters only as onChannelClosed, never as an error, so retry logic
    // driven by errors does not start.
    notifyAll([](VMessageFilter* filter) { filter->onChannelClosed(); });
}

bool VChannel::isConnected() const
{
    return d->connected;
}

QString VChannel::name() const
{
    return d->name;
}

void VChannel::addFilter(VMessageFilter* filter)
{
    if (!filter || d->filters.contains(filter))
        return;
    // A filter belongs to one channel at a time; adding it here first removes it from its old
    // channel, which calls its onFilterRemoved.
    if (filter->channel_ && filter->channel_ != this)
        filter->channel_->removeFilter(filter);
    d->filters.append(filter);
    filter->channel_ = this;
    filter->onFilterAdded(this);
}

void VChannel::removeFilter(VMessageFilter* filter)
{
    if (!d->filters.removeAll(filter))
        return;
    filter->channel_ = nullptr;
    filter->onFilterRemoved();
}

void VChannel::removeAllFilter()
{
    // Empty the list before the callbacks: a callback that runs while a
    // message is being delivered then sees no filter left to call.
    const QList<VMessageFilter*> removed = d->filters;
    d->filters.clear();
    for (VMessageFilter* filter : removed) {
        filter->channel_ = nullptr;
        filter->onFilterRemoved();
    }
}

void VChannel::forgetFilter(VMessageFilter* filter)
{
    d->filters.removeAll(filter);
}

void VChannel::openSocket()
{
    // Each attempt gets a fresh socket; the old one is dropped without reporting its disconnect.
    dropSocket();
    ++d->attempt;
    d->socket = new QLocalSocket(this);
    connect(d->socket, &QLocalSocket::connected, this, &VChannel::onConnected);
    connect(d->socket, &QLocalSocket::readyRead, this, &VChannel::onReadyRead);
    connect(d->socket, &QLocalSocket::disconnected, this, &VChannel::onDisconnected);
    connect(d->socket, &QLocalSocket::errorOccurred, this,
            [this](QLocalSocket::LocalSocketError error) { onSocketError(int(error)); });
    // Read only: the child answers its parent by other means, never here.
    d->socket->connectToServer(d->name, QIODevice::ReadOnly);
}

void VChannel::dropSocket()
{
    // Resetting the decoder discards any partial frame, so the next connection starts on a frame
    // boundary.
    d->connected = false;
    d->decoder.reset();
    if (!d->socket)
        return;
    QLocalSocket* socket = d->socket;
    d->socket = nullptr;
    // Signals first: abort() would otherwise report a disconnect we caused.
    socket->disconnect(this);
    socket->abort();
    // deleteLater, because dropSocket can run inside a slot called by this very socket, such as
    // onReadyRead.
    socket->deleteLater();
}

void VChannel::onConnected()
{
    d->connected = true;
    VLOG_INFO(kTag) << "channel connected: " << d->name;
    notifyAll([](VMessageFilter* filter) { filter->onChannelConnected(); });
}

void VChannel::onReadyRead()
{
    // After each delivery, self and socket show whether the channel was deleted or its socket
    // replaced; either one ends the loop.
    QPointer<VChannel> self(this);
    QLocalSocket* socket = d->socket;
    if (!socket)
        return;
    d->decoder.append(socket->readAll());
    for (;;) {
        VMessage message;
        QString error;
        const VChannelFrameDecoder::Result result = d->decoder.next(&message, &error);
        if (result == VChannelFrameDecoder::NeedMore)
            return;
        if (result == VChannelFrameDecoder::Bad) {
            VLOG_WARNING(kTag) << "bad frame on channel " << d->name << ": " << error
                               << "; dropping the connection";
            dropSocket();
            notifyError(ChannelBadFrame);
            return;
        }
        deliver(message);
        // A filter may have closed, reconnected or deleted the channel.
        if (!self || d->socket != socket)
            return;
    }
}

void VChannel::onDisconnected()
{
    QPointer<VChannel> self(this);
    QLocalSocket* socket = d->socket;
    // Whatever arrived just before the close still counts.
    if (socket && socket->bytesAvailable() > 0)
        onReadyRead();
    if (!self || d->socket != socket)
        return;
    if (d->decoder.hasPartial())
        VLOG_WARNING(kTag) << "channel " << d->name << " closed inside a frame; the partial frame is discarded";
    VLOG_INFO(kTag) << "channel closed by the parent: " << d->name;
    dropSocket();
    notifyError(ChannelPeerClosed);
}

void VChannel::onSocketError(int socketError)
{
    // A peer close while connected is left to onDisconnected, which also drains the last bytes.
    // Before a connection it is handled here.
    if (socketError == QLocalSocket::PeerClosedError && d->connected)
        return; // disconnected() follows and reports it
    const bool wasConnected = d->connected;
    const QString text = d->socket ? d->socket->errorString() : QString();
    int error = ChannelSocketError;
    // Not-found and refused become ChannelServerNotFound only before a connection; after one,
    // every error is ChannelSocketError.
    if (!wasConnected && (socketError == QLocalSocket::ServerNotFoundError
                          || socketError == QLocalSocket::ConnectionRefusedError))
        error = ChannelServerNotFound;
    VLOG_INFO(kTag) << "channel " << d->name << " error " << socketError << ": " << text;
    dropSocket();
    // A failed connect is reported from inside connectToServer(); report it
    // from the event loop so a filter that reconnects at once cannot recurse.
    const quint64 attempt = d->attempt;
    QTimer::singleShot(0, this, [this, attempt, error] {
        // Dropped if a newer attempt has started, a socket is open again, or close() was called in
        // the meantime.
        if (attempt == d->attempt && !d->socket && !d->closedLocally)
            notifyError(error);
    });
}

void VChannel::deliver(const VMessage& message)
{
    QPointer<VChannel> self(this);
    const QList<VMessageFilter*> snapshot = d->filters;
    for (VMessageFilter* filter : snapshot) {
        if (!d->filters.contains(filter))
            continue;
        // The first filter returning true ends delivery; if none does, the message is only logged.
        const bool handled = filter->onMessageReceived(message);
        if (!self || handled)
            return;
    }
    VLOG_INFO(kTag) << "unhandled channel message type " << message.type();
}

void VChannel::notifyError(int error)
{
    notifyAll([error](VMessageFilter* filter) { filter->onChannelError(error); });
}

template <typename Call>
void VChannel::notifyAll(Call call)
{
    QPointer<VChannel> self(this);
    // Same copy-and-check pattern as deliver, but every remaining filter is called; only deletion
    // of the channel stops the loop.
    const QList<VMessageFilter*> snapshot = d->filters;
    for (VMessageFilter* filter : snapshot) {
        if (!d->filters.contains(filter))
            continue;
        call(filter);
        if (!self)
            return;
    }
}
