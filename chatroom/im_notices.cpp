/*
 * Maps result codes of the IM library to the texts a room's window shows. Each function switches
 * on the code it is given, and any code it does not name yields an empty string, meaning nothing
 * is shown.
 */
#include "chatroom/im_notices.h"

#include "im/im_result_code.h"

QString ImNotices::ofSendResult(int sendCode)
{
    switch (sendCode) {
    case im_sdk::ResultNotMember:
        return tr("该用户已不在本群");
    case im_sdk::ResultSensitive:
        return tr("发言存在敏感内容");
    case im_sdk::ResultOffline:
        return tr("网络连接已断开，消息未发出");
    default:
        return QString();
    }
}

QString ImNotices::ofPaceRefusal(int sendCode, int waitSeconds)
{
    switch (sendCode) {
    case im_sdk::ResultSlowMode:
        // The wait is put into the translated text through %1, so a refusal with waitSeconds 5
        // shows 5 in its place.
        return tr("慢速模式中，请%1秒后再发言").arg(waitSeconds);
    case im_sdk::ResultFloodLimit:
        return tr("发言过于频繁，请%1秒后再试").arg(waitSeconds);
    case im_sdk::ResultRepeatedText:
        return tr("请勿重复发送相同的内容");
    default:
        return QString();
    }
}

QString ImNotices::ofNetworkStatus(int status)
{
    switch (status) {
    case im_sdk::NetworkDisconnected:
        return tr("群聊服务器已断开连接");
    case im_sdk::NetworkConnecting:
        return tr("群聊服务器正在连接");
    case im_sdk::NetworkFailed:
        return tr("群聊服务器连接失败");
    default:
        return QString();
    }
}

// Unlike the others, this one always yields a text: the too-late code gets its own, and every
// other code gets a general one.
QString ImNotices::ofRevokeFailure(int code)
{
    return code == im_sdk::ResultRevokeTooLate ? tr("超过1分钟的发言无法撤回")
                                               : tr("撤回消息失败");
}
