#pragma once

#include <QObject>
#include <QString>
#include <velmoclient/vmessage_filter.h>

class VChannelProxy;
class ReconnectChannelFilter;

// Our end of the parent client's channel: turns the parent's messages into
// signals and into the process-wide token and user record. Never writes back;
// the parent is asked for things by starting its executable instead.
class Process : public QObject, private VMessageFilter {
    Q_OBJECT
public:
    explicit Process(QObject* parent = nullptr);
    ~Process() override;

    void connectChannel(const QString& name);

    bool onMessageReceived(const VMessage& message) override;

signals:
    void loginStatusChanged(bool is_logined);
    void chatRoomOpen(QString group_id);
    void userInfoUpdate(bool has_phone);
    void appQuit();

private:
    // A lost channel is the reconnect filter's business; nothing to do here.
    void onChannelClosed() override {}
    void onChannelError(int) override {}

    VChannelProxy* proxy;
    ReconnectChannelFilter* reconnectFilter;
};
