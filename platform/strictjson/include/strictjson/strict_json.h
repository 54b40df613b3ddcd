#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <string_view>

// JSON text from another process, read one way by every reader of ours.
// Lenient parsers disagree on text outside the standard: Qt skips a leading
// byte order mark and keeps the last of a repeated key (leaking the earlier
// value), other readers refuse the mark or keep the first value. A filter
// that reads such text one way and a reader that shows it another can be
// played against each other, so only clean text is read at all:
//  - UTF-8 JSON text as the standard writes it (valid escapes, no lone
//    surrogate, finite numbers, nothing but white space after the value);
//  - no byte order mark;
//  - no object naming a key twice (keys compared after unescaping).
// The IM server's filter module (mod_velmo) holds its payloads to the same
// rules. Honest senders write their JSON with Qt or a standard library,
// which never break them.
class StrictJson
{
public:
    static bool isClean(std::string_view text);
    static bool isClean(const QByteArray& text);

    // Clean text as a document, object or array; false (with a reason when
    // `why` is given) for anything else, `out` then untouched.
    static bool parse(const QByteArray& text, QJsonDocument& out, QString* why = nullptr);
    // The same, with the reason in Qt's terms: for malformed text Qt's own
    // error about the text up to the fault (Qt never reads further: it leaks
    // the earlier value of a repeated key), IllegalValue for a byte order
    // mark, a repeated key, or a fault Qt does not see.
    static bool parse(const QByteArray& text, QJsonDocument& out, QJsonParseError* error);
    static bool parseObject(const QByteArray& text, QJsonObject& out, QString* why = nullptr);
    static bool parseArray(const QByteArray& text, QJsonArray& out, QString* why = nullptr);
};
