#pragma once

#include <QByteArray>

// A check of JSON text from peers before Qt reads it. Qt 5.15's JSON parser
// leaks the earlier value when an object repeats a key, so a peer could make
// every reader lose memory with each message; text that repeats a key is
// therefore refused unread. Honest senders write their JSON with Qt, which
// never repeats a key.
class StrictJson
{
public:
    // True when `text` is well-formed JSON in which no object names a key
    // twice (keys compared after unescaping).
    static bool hasUniqueKeys(const QByteArray& text);
};
