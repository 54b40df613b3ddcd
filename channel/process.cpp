#include "channel/process.h"

#include "channel/client_user_info.h"

#include <velmoclient/reconnect_channel_filter.h>
#include <velmoclient/vchannel_proxy.h>
#include <velmoclient/velmo_short_token.h>
#include <velmoclient/vmessage.h>

namespace {
constexpr int kChildChannelMode = 1;
}

Process::Process(QObject* parent)
    : QObject(parent)
    , VMessageFilter()
    , proxy(new VChannelProxy(kChildChannelMode))
    , reconnectFilter(new ReconnectChannelFilter)
{
    // The reconnect filter sees channel errors before we do.
    proxy->addFilter(reconnectFilter);
    proxy->addFilter(this);
}

Process::~Process()
{
    proxy->removeAllFilter();
    delete reconnectFilter;
    delete proxy;
}

void Process::connectChannel(const QString& name)
{
    proxy->connectChannel(name);
}

bool Process::onMessageReceived(const VMessage& message)
{
    if (message.type() == VMessage::Login) {
        // Store first: the flag must describe the token just received.
        VelmoShortToken::instance()->set(LoginMessage(message).loginToken());
        emit loginStatusChanged(VelmoShortToken::instance()->isValid());
        return true;
    }
    if (message.type() == VMessage::UserInfo) {
        const UserInfoMessage info(message);
        // Written before the signal so that its receivers see the new room id.
        ClientUserInfo::instance()->setInfo(info.hasPhone(), info.roomId());
        emit userInfoUpdate(info.hasPhone());
        return true;
    }
    if (message.type() == VMessage::AppQuit) {
        emit appQuit();
        return true;
    }
    if (message.type() == VMessage::ChatRoomOpen) {
        emit chatRoomOpen(ChatRoomOpenMessage(message).groupId());
        return true;
    }
    return false;
}
