#pragma once

#include <QByteArray>
#include <QVariant>

namespace im_sdk {

// Compact JSON with object keys in sorted order, from the variant form of a
// JSON value (maps, lists, strings, numbers, booleans, null).
//
// Qt's own writer, and even building a QJsonObject, turns every integer into
// a double; ids above 2^53 would then change on their way back to the
// library (a history anchor or a revoke would name another message). Integers
// are written exactly here.
QByteArray writeCompactJson(const QVariant& value);

} // namespace im_sdk
