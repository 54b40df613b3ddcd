#pragma once

#include <QList>
#include <QObject>
#include <QString>

class VMessageFilter;
class VMessage;

// Errors reported to filters through onChannelError.
enum VChannelError {
    ChannelServerNotFound = 1, // nobody listens under the name (yet)
    ChannelPeerClosed = 2,     // the parent closed its end
    ChannelBadFrame = 3,       // the parent sent something that is not a frame; dropped
    ChannelSocketError = 4,
};

// The endpoint of a local channel (see vchannel_frame.h for the wire format).
// Mode 1 is the child side: it connects to the channel the parent created,
// reads messages and never writes. It is the only mode there is.
//
// Events reach the filters on the thread that owns the channel. A filter may
// remove filters, close or reconnect the channel from inside a callback;
// a removed filter gets no further callback.
class VChannel : public QObject {
    Q_OBJECT
public:
    explicit VChannel(int mode, QObject* parent = nullptr);
    ~VChannel() override;

    void connectChannel(const QString& name);
    // Connects again to the last name; used by the reconnect filter.
    void reconnect();
    void close();
    bool isConnected() const;
    QString name() const;

    void addFilter(VMessageFilter* filter);
    void removeFilter(VMessageFilter* filter);
    void removeAllFilter();

private:
    friend class VMessageFilter;
    void forgetFilter(VMessageFilter* filter);
    void openSocket();
    void dropSocket();
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onSocketError(int socketError);
    void deliver(const VMessage& message);
    void notifyError(int error);
    template <typename Call> void notifyAll(Call call);
    class Private;
    Private* d;
};

class VChannelProxy : public VChannel {
    Q_OBJECT
public:
    explicit VChannelProxy(int mode, QObject* parent = nullptr) : VChannel(mode, parent) {}
};
