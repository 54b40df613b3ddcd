/*
 * Stands in for the IM client library, with one process-wide State reached through state(). Each
 * extern "C" TIM* function calls record(), which logs its name and its arguments as text and
 * returns the code the test set for that name (0 by default). The listener setters store the
 * callback and user data, and the fire* functions and complete() call them back synchronously on
 * the caller's thread. reset() leaves the stored listeners in place.
 */
#include "imsdk_double.h"

#include <QHash>

namespace imsdk_double {
namespace {

// Holds a callback with the user data it was registered with. A null `fn` means nothing is
// registered.
template <typename Fn>
struct Listener {
    Fn fn = nullptr;
    const void* userData = nullptr;
};

// newMessage is a list because new-message callbacks are added. The other listeners are single
// slots because their setters replace the previous one.
struct State {
    QList<Call> calls;
    QHash<QString, int> returnCodes;
    int loginStatus = TIM_LOGIN_STATUS_LOGGED_OUT;
    QList<Listener<TIMRecvNewMsgCallback>> newMessage;
    Listener<TIMMsgRevokeCallback> revoke;
    Listener<TIMGroupTipsEventCallback> groupTips;
    Listener<TIMNetworkStatusCallback> networkStatus;
    Listener<TIMKickedOfflineCallback> kickedOffline;
};

State& state()
{
    // A function-local static, so it is built on first use and lasts for the whole process.
    static State s;
    return s;
}

// A null pointer is logged as "<null>", so a test can tell it apart from an empty string.
QString str(const char* s)
{
    return s ? QString::fromUtf8(s) : QStringLiteral("<null>");
}

// The return code is looked up by function name after the call is logged, so a call that is told
// to fail is still recorded.
int record(const char* function, QStringList args, TIMCompletionCallback cb = nullptr, const void* userData = nullptr)
{
    Call call;
    call.function = QString::fromLatin1(function);
    call.args = std::move(args);
    call.completion = cb;
    call.userData = userData;
    state().calls.append(call);
    return state().returnCodes.value(call.function, 0);
}

// A null QByteArray becomes nullptr. An empty but non-null one becomes a pointer to an empty
// string.
QByteArray::const_pointer ptr(const QByteArray& text)
{
    return text.isNull() ? nullptr : text.constData();
}

} // namespace

// Returned by value, so later calls made by the code under test do not change a list the test
// already holds.
QList<Call> calls()
{
    return state().calls;
}

QList<Call> callsOf(const QString& function)
{
    QList<Call> list;
    for (const Call& call : state().calls) {
        if (call.function == function)
            list.append(call);
    }
    return list;
}

Call lastCall(const QString& function)
{
    const QList<Call> list = callsOf(function);
    // Returns a default Call when there is none, with an empty name and a null completion, so
    // complete() on it returns false.
    return list.isEmpty() ? Call() : list.last();
}

void clearCalls()
{
    state().calls.clear();
}

void setReturnCode(const QString& function, int code)
{
    state().returnCodes.insert(function, code);
}

void setLoginStatus(int status)
{
    state().loginStatus = status;
}

void reset()
{
    // The listeners are left alone, so callbacks registered before the reset still fire.
    state().calls.clear();
    state().returnCodes.clear();
    state().loginStatus = TIM_LOGIN_STATUS_LOGGED_OUT;
}

bool complete(const Call& call, int code, const QByteArray& desc, const QByteArray& json)
{
    if (!call.completion)
        return false;
    // The user data is passed back exactly as the original caller gave it.
    call.completion(code, ptr(desc), ptr(json), call.userData);
    return true;
}

bool fireNewMessages(const QByteArray& jsonMessageArray)
{
    // Copied: a listener may register another one while being called.
    const auto listeners = state().newMessage;
    for (const auto& l : listeners)
        l.fn(ptr(jsonMessageArray), l.userData);
    return !listeners.isEmpty();
}

bool fireRevoke(const QByteArray& jsonLocatorArray)
{
    // Copied before the call, so a listener that replaces itself does not change the one already
    // being called.
    const auto l = state().revoke;
    if (l.fn)
        l.fn(ptr(jsonLocatorArray), l.userData);
    return l.fn != nullptr;
}

bool fireGroupTips(const QByteArray& jsonTipArray)
{
    const auto l = state().groupTips;
    if (l.fn)
        l.fn(ptr(jsonTipArray), l.userData);
    return l.fn != nullptr;
}

bool fireNetworkStatus(int status, int code, const QByteArray& desc)
{
    const auto l = state().networkStatus;
    if (l.fn)
        l.fn(status, code, ptr(desc), l.userData);
    return l.fn != nullptr;
}

bool fireKickedOffline()
{
    const auto l = state().kickedOffline;
    if (l.fn)
        l.fn(l.userData);
    return l.fn != nullptr;
}

} // namespace imsdk_double

using imsdk_double::record;
using imsdk_double::state;
using imsdk_double::str;

extern "C" {

int TIMInit(uint64_t sdk_app_id, const char* json_sdk_config)
{
    return record("TIMInit", {QString::number(sdk_app_id), str(json_sdk_config)});
}

void TIMAddRecvNewMsgCallback(TIMRecvNewMsgCallback cb, const void* user_data)
{
    record("TIMAddRecvNewMsgCallback", {});
    // A null callback is logged but never added, so fireNewMessages skips it.
    if (cb)
        state().newMessage.append({cb, user_data});
}

void TIMSetMsgRevokeCallback(TIMMsgRevokeCallback cb, const void* user_data)
{
    record("TIMSetMsgRevokeCallback", {});
    // Replaces the slot, even with a null callback, which clears the listener.
    state().revoke = {cb, user_data};
}

void TIMSetGroupTipsEventCallback(TIMGroupTipsEventCallback cb, const void* user_data)
{
    record("TIMSetGroupTipsEventCallback", {});
    state().groupTips = {cb, user_data};
}

void TIMSetNetworkStatusListenerCallback(TIMNetworkStatusCallback cb, const void* user_data)
{
    record("TIMSetNetworkStatusListenerCallback", {});
    state().networkStatus = {cb, user_data};
}

void TIMSetKickedOfflineCallback(TIMKickedOfflineCallback cb, const void* user_data)
{
    record("TIMSetKickedOfflineCallback", {});
    state().kickedOffline = {cb, user_data};
}

int TIMLogin(const char* user_id, const char* user_sig, TIMCompletionCallback cb, const void* user_data)
{
    return record("TIMLogin", {str(user_id), str(user_sig)}, cb, user_data);
}

int TIMLogout(TIMCompletionCallback cb, const void* user_data)
{
    return record("TIMLogout", {}, cb, user_data);
}

int TIMGetLoginStatus(void)
{
    record("TIMGetLoginStatus", {});
    // Logged like every other call, then answered with the status from setLoginStatus.
    return state().loginStatus;
}

int TIMProfileGetUserProfileList(const char* json_param, TIMCompletionCallback cb, const void* user_data)
{
    return record("TIMProfileGetUserProfileList", {str(json_param)}, cb, user_data);
}

int TIMGroupJoin(const char* group_id, const char* hello_msg, TIMCompletionCallback cb, const void* user_data)
{
    return record("TIMGroupJoin", {str(group_id), str(hello_msg)}, cb, user_data);
}

int TIMGroupQuit(const char* group_id, TIMCompletionCallback cb, const void* user_data)
{
    return record("TIMGroupQuit", {str(group_id)}, cb, user_data);
}

int TIMGroupGetGroupInfoList(const char* json_group_id_array, TIMCompletionCallback cb, const void* user_data)
{
    return record("TIMGroupGetGroupInfoList", {str(json_group_id_array)}, cb, user_data);
}

int TIMGroupGetMemberInfoList(const char* json_param, TIMCompletionCallback cb, const void* user_data)
{
    return record("TIMGroupGetMemberInfoList", {str(json_param)}, cb, user_data);
}

int TIMMsgGetMsgList(const char* conv_id, int conv_type, const char* json_param, TIMCompletionCallback cb,
                     const void* user_data)
{
    return record("TIMMsgGetMsgList", {str(conv_id), QString::number(conv_type), str(json_param)}, cb, user_data);
}

int TIMMsgSendNewMsg(const char* conv_id, int conv_type, const char* json_msg, TIMCompletionCallback cb,
                     const void* user_data)
{
    return record("TIMMsgSendNewMsg", {str(conv_id), QString::number(conv_type), str(json_msg)}, cb, user_data);
}

int TIMMsgRevoke(const char* conv_id, int conv_type, const char* json_msg, TIMCompletionCallback cb,
                 const void* user_data)
{
    return record("TIMMsgRevoke", {str(conv_id), QString::number(conv_type), str(json_msg)}, cb, user_data);
}

} // extern "C"
