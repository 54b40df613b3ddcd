#pragma once

#include <QString>

// Kept out of the test's own file: the meta-object compiler misreads
// escaped quotes inside raw string literals.

// The library JSON of the full message the send test composes.
QString expectedFullMessageJson(qint64 time, const QString& picturePath);
