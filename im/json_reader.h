#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// Typed reads of the SDK's JSON objects. The SDK's text is outside input: a
// key that is missing reads as the type's empty value, and a key holding the
// wrong type or a number that does not fit is logged and read as empty too,
// so that one malformed field never costs the rest of a record.
namespace im_sdk {

QString readString(const QJsonObject& obj, const char* key);
bool readBool(const QJsonObject& obj, const char* key);
int readInt(const QJsonObject& obj, const char* key);
qint64 readInt64(const QJsonObject& obj, const char* key);
quint64 readUInt64(const QJsonObject& obj, const char* key);
QJsonObject readObject(const QJsonObject& obj, const char* key);
QJsonArray readArray(const QJsonObject& obj, const char* key);
// An array of ids: strings as they are, integers as decimal text (ids are
// sometimes numeric), any other entry skipped.
QStringList readStringList(const QJsonObject& obj, const char* key);

} // namespace im_sdk
