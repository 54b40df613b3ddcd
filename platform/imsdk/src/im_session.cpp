/*
 * Implements the session services every part shares: a log file named after the current day in a
 * caller-chosen directory, and the deferral of completions and listener calls through the Qt event
 * loop. complete logs each failure and then queues the completion, and notify queues a listener
 * call; both go through post, so no callback runs inside the call that caused it. The helpers in
 * imsdk read child elements, JSON values and the parts of a JID for the other files.
 */
#include "im_session.h"

#include "im_codes.h"
#include "strictjson/strict_json.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

bool ImSession::openLog(const QString& dir)
{
    // An empty directory, or one that cannot be created, leaves the log closed, and log() then
    // writes nothing.
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return false;
    // The date is taken once, when the log is opened, so a session that runs past midnight keeps
    // writing to the file named after the day it opened.
    logFile = std::make_unique<QFile>(QDir(dir).filePath(
        QStringLiteral("imsdk_%1.log").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")))));
    if (!logFile->open(QIODevice::Append | QIODevice::Text))
        logFile.reset();
    return logFile != nullptr;
}

void ImSession::log(const char* level, const QString& text)
{
    if (!logFile || !logFile->isOpen())
        return;
    // One line per call: local ISO time with milliseconds, the level, the text cut to its first
    // 2000 characters, and a newline. The line is flushed at once, so it is in the file when log
    // returns.
    const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' ' + level + ' '
                            + text.left(2000).toUtf8() + '\n';
    logFile->write(line);
    logFile->flush();
}

void ImSession::post(std::function<void()> fn)
{
    // The queued call runs later on the thread of this object's event loop. Qt drops it if the
    // session is destroyed before then.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void ImSession::complete(const Completion& done, int code, const QString& desc, const QByteArray& json)
{
    if (code != imsdk::kOk)
        log("warning", QStringLiteral("request failed: %1 %2").arg(code).arg(desc));
    if (done)
        post([done, code, desc, json] { done(code, desc, json); });
}

void ImSession::notify(const TextListener& listener, const QByteArray& json)
{
    if (listener)
        post([listener, json] { listener(json); });
}

namespace imsdk {

QDomElement childElement(const QDomElement& parent, const char* tag, const char* ns)
{
    // Only direct children are scanned, and a null ns accepts any namespace.
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == QLatin1String(tag) && (!ns || e.namespaceURI() == QLatin1String(ns)))
            return e;
    }
    return {};
}

QByteArray compactJson(const QJsonValue& value)
{
    // Any value that is not an array goes through toObject, so a string or a number becomes "{}".
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

bool parseJsonObject(const QByteArray& json, QJsonObject& out)
{
    return StrictJson::parseObject(json, out);
}

quint64 readId(const QJsonValue& value)
{
    // Text that is not a plain decimal, or that overflows 64 bits, gives 0 through toULongLong.
    if (value.isString())
        return value.toString().toULongLong();
    const double d = value.toDouble();
    // A number must lie strictly between 0 and 2^64, and fractions are cut: 12.7 gives 12, while
    // -3, NaN and 2^64 give 0. Numbers above 2^53 already lost precision as doubles.
    return d > 0 && d < 18446744073709551616.0 ? quint64(d) : 0;
}

QString resourceOf(const QString& jid)
{
    // With "g1@conf/alice" the resource is "alice". A JID with no slash gives an empty string.
    const int slash = jid.indexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : jid.mid(slash + 1);
}

QString localOf(const QString& jid)
{
    // With "g1@conf/alice" this gives "g1", cut at the first '@'. A JID with no '@' gives an empty
    // string.
    const int at = jid.indexOf(QLatin1Char('@'));
    return at < 0 ? QString() : jid.left(at);
}

} // namespace imsdk
