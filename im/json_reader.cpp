/*
 * Typed readers over Qt JSON objects. Each looks up one key and returns its value when the JSON
 * type matches; otherwise it returns the type's empty value. A warning is logged only when the key
 * is present, not null, and of the wrong type. The three integer reads share readInteger, which
 * range-checks the number for the target type before any conversion.
 */
#include "im/json_reader.h"

#include <QJsonValue>
#include <QVariant>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vllog2/vllog2.h>

namespace im_sdk {
namespace {

void logWrongType(const char* key)
{
    VLOG_WARNING("") << "tim json: wrong type for key: " << key;
}

void logOutOfRange(const char* key)
{
    VLOG_WARNING("") << "tim json: number out of range for key: " << key;
}

// True when n lies in T's range. For an unsigned T, negatives are refused first, so the cast to
// unsigned long long cannot wrap. For example, fits<int>(3000000000) is false, and
// fits<quint64>(-1) is false.
template <typename T>
bool fits(qlonglong n)
{
    if constexpr (std::is_signed_v<T>)
        return n >= std::numeric_limits<T>::min() && n <= std::numeric_limits<T>::max();
    else
        return n >= 0 && static_cast<unsigned long long>(n) <= std::numeric_limits<T>::max();
}

// The parser keeps integers that fit into 64 signed bits exact (as a
// qlonglong variant) and everything else as a double; ids are only exact in
// the first form, and a double outside the target range must not be cast
// (undefined behaviour), so both forms are range-checked here.
template <typename T>
T readInteger(const QJsonObject& obj, const char* key)
{
    const QJsonValue value = obj.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return 0;
    if (!value.isDouble()) {
        logWrongType(key);
        return 0;
    }
    const QVariant v = value.toVariant();
    // The exact path. For int, 2147483648 arrives as a LongLong, fails fits, and reads as 0 with a
    // warning.
    if (v.type() == QVariant::LongLong) {
        const qlonglong n = v.toLongLong();
        if (!fits<T>(n)) {
            logOutOfRange(key);
            return 0;
        }
        return static_cast<T>(n);
    }
    const double d = value.toDouble();
    // Bounds as doubles: max()+1 is a power of two and exact, so "<" keeps
    // every accepted value convertible.
    const double upper = std::ldexp(1.0, std::numeric_limits<T>::digits);
    const double lower = std::numeric_limits<T>::is_signed ? -upper : 0.0;
    // Refuses NaN, infinities, fractions and values outside the range. For quint64, upper is 2^64:
    // a double of 1.8e19 is accepted, while 2^64 itself is rejected. For qint64, -2^63 passes,
    // because only values below lower are refused.
    if (!std::isfinite(d) || d != std::trunc(d) || d < lower || d >= upper) {
        logOutOfRange(key);
        return 0;
    }
    return static_cast<T>(d);
}

} // namespace

QString readString(const QJsonObject& obj, const char* key)
{
    const QJsonValue value = obj.value(QLatin1String(key));
    if (value.isString())
        return value.toString();
    if (!value.isUndefined() && !value.isNull())
        logWrongType(key);
    return QString();
}

bool readBool(const QJsonObject& obj, const char* key)
{
    const QJsonValue value = obj.value(QLatin1String(key));
    if (value.isBool())
        return value.toBool();
    if (!value.isUndefined() && !value.isNull())
        logWrongType(key);
    return false;
}

int readInt(const QJsonObject& obj, const char* key)
{
    return readInteger<int>(obj, key);
}

qint64 readInt64(const QJsonObject& obj, const char* key)
{
    return readInteger<qint64>(obj, key);
}

quint64 readUInt64(const QJsonObject& obj, const char* key)
{
    return readInteger<quint64>(obj, key);
}

QJsonObject readObject(const QJsonObject& obj, const char* key)
{
    const QJsonValue value = obj.value(QLatin1String(key));
    if (value.isObject())
        return value.toObject();
    if (!value.isUndefined() && !value.isNull())
        logWrongType(key);
    return QJsonObject();
}

QJsonArray readArray(const QJsonObject& obj, const char* key)
{
    const QJsonValue value = obj.value(QLatin1String(key));
    if (value.isArray())
        return value.toArray();
    if (!value.isUndefined() && !value.isNull())
        logWrongType(key);
    return QJsonArray();
}

// Missing keys and non-array values give an empty list through readArray. Booleans, objects, nulls
// and doubles that are not exact integers are logged and skipped, so the list can be shorter than
// the array.
QStringList readStringList(const QJsonObject& obj, const char* key)
{
    QStringList list;
    const QJsonArray array = readArray(obj, key);
    list.reserve(array.size());
    for (const QJsonValue& entry : array) {
        if (entry.isString()) {
            list.append(entry.toString());
        } else if (entry.isDouble() && entry.toVariant().type() == QVariant::LongLong) {
            list.append(QString::number(entry.toVariant().toLongLong()));
        } else {
            logWrongType(key);
        }
    }
    return list;
}

} // namespace im_sdk
