#pragma once

#include <QByteArray>
#include <QDomElement>
#include <QFile>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// What every part of one IM session shares: who is logged in and where, the
// tuning, the listeners, the log, and the rule that completions and listener
// calls arrive later from the event loop, never inside the call that caused
// them.
class ImSession : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(int code, const QString& desc, const QByteArray& json)>;
    using TextListener = std::function<void(const QByteArray& json)>;
    using NetworkListener = std::function<void(int status, int code, const QString& desc)>;

    using QObject::QObject;

    QString self;   // the logged-in user id
    QString domain; // the XMPP domain of the users
    int requestTimeoutMs = 15000;
    int revokeWindowSeconds = 60;

    TextListener onNewMessages, onRevoked, onTips;
    NetworkListener onNetwork;
    std::function<void()> onKicked;

    bool openLog(const QString& dir);
    void log(const char* level, const QString& text);
    void post(std::function<void()> fn);
    void complete(const Completion& done, int code, const QString& desc, const QByteArray& json = {});
    // Calls a listener later with json (nothing when it is not set).
    void notify(const TextListener& listener, const QByteArray& json);

private:
    std::unique_ptr<QFile> logFile;
};

namespace imsdk {

// The first child element named tag (in ns when given).
QDomElement childElement(const QDomElement& parent, const char* tag, const char* ns = nullptr);
QByteArray compactJson(const QJsonValue& value);
// A JSON object from clean text only (strictjson/strict_json.h).
bool parseJsonObject(const QByteArray& json, QJsonObject& out);
// A message id or sequence from the caller's JSON: number or decimal text.
quint64 readId(const QJsonValue& value);
QString resourceOf(const QString& jid);
QString localOf(const QString& jid);

} // namespace imsdk
