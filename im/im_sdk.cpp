/*
 * Wraps the IM library's C interface for the rest of the program. The library calls back into the
 * file-local functions, which parse its JSON and pass the results to the one registered handler.
 * The login flow is login(), then onLoginDone, then getUserProfile for the same id, then
 * onProfilesDone, which stores selfProfile. All of these share one State. The public JSON helpers
 * turn Qt values into the compact, sorted text the library is given, and parse the text it
 * returns.
 */
#include "im/im_sdk.h"

#include "im/json_reader.h"
#include "im/json_writer.h"
#include "im/message.h"
#include "im/message_locator.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <imsdk/imsdk.h>
#include <vllog2/vllog2.h>

namespace im_sdk {
namespace {

// Shared by the library callbacks and the public calls. login() sets selfUserId, and
// onProfilesDone uses it to decide which profile to keep.
struct State {
    MessageHander* handler = nullptr;
    LoginCallback loginCallback = nullptr;
    void* loginUserData = nullptr;
    QString selfUserId;
    UserProfile selfProfile;
};

// A function-local static, so the state is built on first use and never depends on the order in
// which translation units are initialised.
State& state()
{
    static State s;
    return s;
}

// The library may hand over null where it has no text.
QByteArray text(const char* s)
{
    return s ? QByteArray(s) : QByteArray();
}

// Text that does not parse, or is not an array, drops the whole batch (parseArray logs why). An
// entry that is not an object drops only itself.
void onNewMessages(const char* jsonMessageArray, const void*)
{
    QJsonArray array;
    if (!parseArray(text(jsonMessageArray), array))
        return;
    for (const QJsonValue& value : array) {
        if (!value.isObject()) {
            VLOG_WARNING("") << "tim new message: entry is not an object";
            continue;
        }
        Message msg;
        convertMessage(value.toObject(), msg);
        // Looked up per message: a handler may go away in the middle of a batch.
        if (MessageHander* h = handler())
            h->onNewMessage(msg);
    }
}

// Each locator goes to the handler's onRevoke, under the same batch rules as onNewMessages.
void onRevokedMessages(const char* jsonLocatorArray, const void*)
{
    QJsonArray array;
    if (!parseArray(text(jsonLocatorArray), array))
        return;
    for (const QJsonValue& value : array) {
        if (!value.isObject()) {
            VLOG_WARNING("") << "tim revoke: entry is not an object";
            continue;
        }
        MessageLocator locator;
        parseMessageLocator(value.toObject(), locator);
        if (MessageHander* h = handler())
            h->onRevoke(locator);
    }
}

// Group events reach the program as elements of ordinary messages.
void onGroupTips(const char*, const void*) {}

// Passes on status (a NetworkStatus value), code and description unchanged. A null desc becomes an
// empty string.
void onNetworkStatus(int status, int code, const char* desc, const void*)
{
    if (MessageHander* h = handler())
        h->onNetworkStatus(status, code, QString::fromUtf8(text(desc)));
}

void onKickedOffline(const void*)
{
    if (MessageHander* h = handler())
        h->onKickedOffline();
}

// On failure the handler gets LoginError. On success the own profile is requested, and
// selfProfile() is filled later by onProfilesDone. The login callback runs in both cases, after
// these steps, with the library's code.
void onLoginDone(int code, const char* desc, const char*, const void*)
{
    const QString description = QString::fromUtf8(text(desc));
    if (code != 0) {
        VLOG_ERROR("") << "tim login failed: code: " << code << ", " << description;
        if (MessageHander* h = handler())
            h->onError(MessageHander::LoginError, code, description);
    } else {
        getUserProfile(state().selfUserId);
    }
    if (state().loginCallback)
        state().loginCallback(code, state().loginUserData);
}

// A failed logout is only logged: neither the handler nor the login callback hears of it.
void onLogoutDone(int code, const char* desc, const char*, const void*)
{
    if (code != 0)
        VLOG_ERROR("") << "tim logout failed: code: " << code << ", " << QString::fromUtf8(text(desc));
}

// Only a profile whose identifier equals the last login() id is stored. Other entries are parsed
// and discarded, and an empty array leaves selfProfile as it was.
void onProfilesDone(int code, const char* desc, const char* json, const void*)
{
    if (code != 0) {
        const QString description = QString::fromUtf8(text(desc));
        VLOG_ERROR("") << "tim get user profile failed: code: " << code << ", " << description;
        if (MessageHander* h = handler())
            h->onError(MessageHander::ProfileError, code, description);
        return;
    }
    QJsonArray array;
    if (!parseArray(text(json), array))
        return;
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            continue;
        UserProfile profile;
        parseUserProfile(value.toObject(), profile);
        if (profile.identifier == state().selfUserId)
            state().selfProfile = profile;
    }
}

// Common step of parseObject and parseArray: it logs the parser's message and returns false, and
// the callers then leave their out untouched.
bool parseDocument(const QByteArray& text, QJsonDocument& doc)
{
    QJsonParseError error;
    doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        VLOG_ERROR("") << "json parse failed: " << error.errorString();
        return false;
    }
    return true;
}

} // namespace

// The listeners are registered at most once per process, but TIMInit runs on every call, with the
// two paths as its config object.
int init(quint64 appId, const QString& configPath, const QString& logPath)
{
    // The new-message listener is added, not set: registering twice (init
    // retried after a failure) would deliver every message twice.
    static bool listenersRegistered = false;
    if (!listenersRegistered) {
        TIMAddRecvNewMsgCallback(onNewMessages, nullptr);
        TIMSetMsgRevokeCallback(onRevokedMessages, nullptr);
        TIMSetGroupTipsEventCallback(onGroupTips, nullptr);
        TIMSetNetworkStatusListenerCallback(onNetworkStatus, nullptr);
        TIMSetKickedOfflineCallback(onKickedOffline, nullptr);
        listenersRegistered = true;
    }
    // toJson writes this object compact with sorted keys, the only form the library is handed.
    const QJsonObject config{{"sdk_config_config_file_path", configPath}, {"sdk_config_log_file_path", logPath}};
    const int ret = TIMInit(appId, toJson(config).constData());
    if (ret != 0)
        VLOG_ERROR("") << "tim init return: " << ret;
    return ret;
}

void setLoginCallback(LoginCallback fn, void* userData)
{
    state().loginCallback = fn;
    state().loginUserData = userData;
}

// selfUserId is stored before the request, so it holds the new id even when TIMLogin fails at once
// or the login later fails.
int login(const QString& userId, const QString& userSig)
{
    state().selfUserId = userId;
    const int ret = TIMLogin(userId.toUtf8().constData(), userSig.toUtf8().constData(), onLoginDone, nullptr);
    if (ret != 0)
        VLOG_ERROR("") << "tim login return: " << ret;
    return ret;
}

int logout()
{
    const int ret = TIMLogout(onLogoutDone, nullptr);
    if (ret != 0)
        VLOG_ERROR("") << "tim logout return: " << ret;
    return ret;
}

int loginStatus()
{
    return TIMGetLoginStatus();
}

// Only the request is made here, with force_update false. The answer comes later in
// onProfilesDone, and a nonzero return is logged and handed back.
int getUserProfile(const QString& userId)
{
    const QJsonObject request{{"friendship_getprofilelist_param_identifier_array", QJsonArray{userId}},
                              {"friendship_getprofilelist_param_force_update", false}};
    const int ret = TIMProfileGetUserProfileList(toJson(request).constData(), onProfilesDone, nullptr);
    if (ret != 0)
        VLOG_ERROR("") << "tim get user profile return: " << ret;
    return ret;
}

UserProfile selfProfile()
{
    return state().selfProfile;
}

QString selfUserId()
{
    return state().selfUserId;
}

// Only the pointer is kept. Every callback fetches it anew, so a handler being destroyed must
// first be replaced or cleared with setHandler(nullptr).
void setHandler(MessageHander* h)
{
    state().handler = h;
}

MessageHander* handler()
{
    return state().handler;
}

// Converted to a variant map first, the form writeCompactJson takes, which also brings the keys
// out sorted.
QByteArray toJson(const QJsonObject& obj)
{
    return writeCompactJson(obj.toVariantMap());
}

QByteArray toJson(const QJsonArray& array)
{
    return writeCompactJson(array.toVariantList());
}

// The map goes to the writer as it is, so its qlonglong and qulonglong values are written exactly.
QByteArray toJson(const QVariantMap& map)
{
    return writeCompactJson(map);
}

bool parseObject(const QByteArray& text, QJsonObject& out)
{
    QJsonDocument doc;
    if (!parseDocument(text, doc))
        return false;
    if (!doc.isObject()) {
        VLOG_ERROR("") << "json parse failed: not an object";
        return false;
    }
    out = doc.object();
    return true;
}

bool parseArray(const QByteArray& text, QJsonArray& out)
{
    QJsonDocument doc;
    if (!parseDocument(text, doc))
        return false;
    if (!doc.isArray()) {
        VLOG_ERROR("") << "json parse failed: not an array";
        return false;
    }
    out = doc.array();
    return true;
}

} // namespace im_sdk
