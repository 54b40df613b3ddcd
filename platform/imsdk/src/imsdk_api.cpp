// The C interface: one process-wide client, created by TIMInit on the
// caller's thread. Listeners may be registered before TIMInit.
#include "im_client.h"
#include "im_codes.h"

#include <imsdk/imsdk.h>

#include <QList>
#include <QPointer>

namespace {

// New-message listeners accumulate, and each one registered is called. Every other kind has a
// single slot that each set call replaces. The user_data pointer is handed back to the callback
// untouched.
struct Listeners
{
    QList<std::pair<TIMRecvNewMsgCallback, const void*>> newMessages;
    std::pair<TIMMsgRevokeCallback, const void*> revoke{nullptr, nullptr};
    std::pair<TIMGroupTipsEventCallback, const void*> tips{nullptr, nullptr};
    std::pair<TIMNetworkStatusCallback, const void*> network{nullptr, nullptr};
    std::pair<TIMKickedOfflineCallback, const void*> kicked{nullptr, nullptr};
};

// A function-local static exists from its first use, so listeners can be registered before TIMInit
// has created the client.
Listeners& listeners()
{
    static Listeners l;
    return l;
}

// Created by the first TIMInit and never deleted here. While it is null, every request entry point
// returns kErrNotInitialised.
ImClient* instance = nullptr;

// A null C string becomes a null QString, so the client sees an empty id rather than a bad
// pointer.
QString text(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

QByteArray bytes(const char* s)
{
    return s ? QByteArray(s) : QByteArray();
}

ImClient::Completion completion(TIMCompletionCallback cb, const void* userData)
{
    // The desc and json pointers are valid only during the callback, because they point into
    // temporaries and the completion's own arguments. A null json is passed as "", since
    // QByteArray::constData never returns null.
    return [cb, userData](int code, const QString& desc, const QByteArray& json) {
        if (cb)
            cb(code, desc.toUtf8().constData(), json.constData(), userData);
    };
}

// Each wrapper looks up the current registration only when it fires, so listeners set or replaced
// after TIMInit take effect without wiring again.
void wireListeners(ImClient* client)
{
    client->setNewMessageListener([](const QByteArray& json) {
        // The list is copied before the loop, so a callback that registers another listener does
        // not change the iteration in progress.
        const auto all = listeners().newMessages;
        for (const auto& l : all)
            l.first(json.constData(), l.second);
    });
    client->setRevokeListener([](const QByteArray& json) {
        const auto l = listeners().revoke;
        if (l.first)
            l.first(json.constData(), l.second);
    });
    client->setGroupTipsListener([](const QByteArray& json) {
        const auto l = listeners().tips;
        if (l.first)
            l.first(json.constData(), l.second);
    });
    client->setNetworkListener([](int status, int code, const QString& desc) {
        const auto l = listeners().network;
        if (l.first)
            l.first(status, code, desc.toUtf8().constData(), l.second);
    });
    client->setKickedOfflineListener([] {
        const auto l = listeners().kicked;
        if (l.first)
            l.first(l.second);
    });
}

} // namespace

extern "C" {

int TIMInit(uint64_t sdk_app_id, const char* json_sdk_config)
{
    // A repeated TIMInit keeps the same client and listener wiring and only runs init again.
    if (!instance) {
        instance = new ImClient;
        wireListeners(instance);
    }
    return instance->init(sdk_app_id, bytes(json_sdk_config));
}

void TIMAddRecvNewMsgCallback(TIMRecvNewMsgCallback cb, const void* user_data)
{
    // A null callback is ignored. Duplicates are not checked, so the same pair registered twice is
    // called twice, and no function here removes one.
    if (cb)
        listeners().newMessages.append({cb, user_data});
}

void TIMSetMsgRevokeCallback(TIMMsgRevokeCallback cb, const void* user_data)
{
    // Passing a null callback empties the slot, since the wrapper skips a null function.
    listeners().revoke = {cb, user_data};
}

void TIMSetGroupTipsEventCallback(TIMGroupTipsEventCallback cb, const void* user_data)
{
    listeners().tips = {cb, user_data};
}

void TIMSetNetworkStatusListenerCallback(TIMNetworkStatusCallback cb, const void* user_data)
{
    listeners().network = {cb, user_data};
}

void TIMSetKickedOfflineCallback(TIMKickedOfflineCallback cb, const void* user_data)
{
    listeners().kicked = {cb, user_data};
}

int TIMLogin(const char* user_id, const char* user_sig, TIMCompletionCallback cb, const void* user_data)
{
    // Argument and state errors come back as the return value. Results come later through the
    // completion, on the client's thread.
    return instance ? instance->login(text(user_id), text(user_sig), completion(cb, user_data))
                    : imsdk::kErrNotInitialised;
}

int TIMLogout(TIMCompletionCallback cb, const void* user_data)
{
    return instance ? instance->logout(completion(cb, user_data)) : imsdk::kErrNotInitialised;
}

int TIMGetLoginStatus(void)
{
    // Without a client this returns the fixed status 3 instead of an error code.
    return instance ? instance->loginStatus() : 3;
}

int TIMProfileGetUserProfileList(const char* json_param, TIMCompletionCallback cb, const void* user_data)
{
    return instance ? instance->getUserProfiles(bytes(json_param), completion(cb, user_data))
                    : imsdk::kErrNotInitialised;
}

int TIMGroupJoin(const char* group_id, const char* hello_msg, TIMCompletionCallback cb, const void* user_data)
{
    return instance ? instance->joinGroup(text(group_id), text(hello_msg), completion(cb, user_data))
                    : imsdk::kErrNotInitialised;
}

int TIMGroupQuit(const char* group_id, TIMCompletionCallback cb, const void* user_data)
{
    return instance ? instance->quitGroup(text(group_id), completion(cb, user_data)) : imsdk::kErrNotInitialised;
}

int TIMGroupGetGroupInfoList(const char* json_group_id_array, TIMCompletionCallback cb, const void* user_data)
{
    return instance ? instance->getGroupInfo(bytes(json_group_id_array), completion(cb, user_data))
                    : imsdk::kErrNotInitialised;
}

int TIMGroupGetMemberInfoList(const char* json_param, TIMCompletionCallback cb, const void* user_data)
{
    return instance ? instance->getMembers(bytes(json_param), completion(cb, user_data)) : imsdk::kErrNotInitialised;
}

int TIMMsgGetMsgList(const char* conv_id, int conv_type, const char* json_param, TIMCompletionCallback cb,
                     const void* user_data)
{
    return instance ? instance->getMessages(text(conv_id), conv_type, bytes(json_param), completion(cb, user_data))
                    : imsdk::kErrNotInitialised;
}

int TIMMsgSendNewMsg(const char* conv_id, int conv_type, const char* json_msg, TIMCompletionCallback cb,
                     const void* user_data)
{
    return instance ? instance->sendMessage(text(conv_id), conv_type, bytes(json_msg), completion(cb, user_data))
                    : imsdk::kErrNotInitialised;
}

int TIMMsgRevoke(const char* conv_id, int conv_type, const char* json_msg, TIMCompletionCallback cb,
                 const void* user_data)
{
    return instance ? instance->revokeMessage(text(conv_id), conv_type, bytes(json_msg), completion(cb, user_data))
                    : imsdk::kErrNotInitialised;
}

} // extern "C"
