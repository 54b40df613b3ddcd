/*
 * Serialises a QVariant tree as compact JSON. writeValue dispatches on the variant's type to the
 * string, number, list and map writers, which recurse back into it for nested values. Map keys
 * come out in QMap order, which is sorted. Signed and unsigned integers are written exactly, and
 * any type not handled becomes its string form.
 */
#include "im/json_writer.h"

#include <QLocale>
#include <QVariantList>
#include <QVariantMap>
#include <cmath>

namespace im_sdk {
namespace {

void writeValue(const QVariant& value, QByteArray& out);

void writeString(const QString& text, QByteArray& out)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[(c >> 4) & 0xf];
                out += hex[c & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// Infinities and NaN are written as null. A whole value of at most 2^53 in magnitude prints
// without a fraction (3.0 gives 3). Larger or fractional values use the shortest form that reads
// back to the same double (0.1 gives 0.1).
void writeDouble(double d, QByteArray& out)
{
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    // Whole numbers as integers, as the library writes them.
    if (std::trunc(d) == d && std::fabs(d) <= 9007199254740992.0)
        out += QByteArray::number(static_cast<qint64>(d));
    else
        out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
}

void writeList(const QVariantList& list, QByteArray& out)
{
    out += '[';
    for (int i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += ',';
        writeValue(list.at(i), out);
    }
    out += ']';
}

void writeMap(const QVariantMap& map, QByteArray& out)
{
    out += '{';
    // QMap iterates in key order.
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it != map.begin())
            out += ',';
        writeString(it.key(), out);
        out += ':';
        writeValue(it.value(), out);
    }
    out += '}';
}

// A QStringList is turned into a list of string variants. Any type not listed here, such as
// QString or QByteArray, is written through toString.
void writeValue(const QVariant& value, QByteArray& out)
{
    switch (static_cast<int>(value.type())) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        out += "null";
        break;
    case QMetaType::Bool:
        out += value.toBool() ? "true" : "false";
        break;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        out += QByteArray::number(value.toLongLong());
        break;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        out += QByteArray::number(value.toULongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        writeDouble(value.toDouble(), out);
        break;
    case QMetaType::QVariantMap:
        writeMap(value.toMap(), out);
        break;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        writeList(value.toList(), out);
        break;
    default:
        writeString(value.toString(), out);
        break;
    }
}

} // namespace

QByteArray writeCompactJson(const QVariant& value)
{
    QByteArray out;
    writeValue(value, out);
    return out;
}

} // namespace im_sdk
