#pragma once

#include "im/message_hander.h"
#include "im/user_profile.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

// The process-wide wrapper round the IM client library. Every call must be
// made on the thread of the Qt event loop, and the library must call back on
// that thread: results go straight to the handler, which touches Qt objects.
namespace im_sdk {

using LoginCallback = void (*)(int code, void* userData);

// Registers the listeners, then initialises the library. Returns its code.
int init(quint64 appId, const QString& configPath, const QString& logPath);

void setLoginCallback(LoginCallback fn, void* userData);
int login(const QString& userId, const QString& userSig);
int logout();
// The library's value: 1 logged in, 2 login in progress.
int loginStatus();
// Fetches one profile; a result for the own user id replaces selfProfile().
int getUserProfile(const QString& userId);

UserProfile selfProfile();
// The user id of the last login() call.
QString selfUserId();

void setHandler(MessageHander* handler);
MessageHander* handler();

// Compact JSON with sorted object keys: the only form handed to the library.
QByteArray toJson(const QJsonObject& obj);
QByteArray toJson(const QJsonArray& array);
// For the library's own message objects (raw maps), whose 64-bit ids must
// come back exactly as they were read.
QByteArray toJson(const QVariantMap& map);

// Parse text that the library handed over. A failure is logged and leaves
// `out` unchanged.
bool parseObject(const QByteArray& text, QJsonObject& out);
bool parseArray(const QByteArray& text, QJsonArray& out);

} // namespace im_sdk
