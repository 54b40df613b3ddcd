#pragma once

#include <QByteArray>

// The head of a request the multimedia backend sends to the relay, read
// before anything is fetched: only GET and HEAD with one plain byte range
// (or none) are relayed.
struct RelayRequestHead
{
    // 0 when the request may be relayed, else the HTTP status to refuse it with.
    int refusal = 0;
    QByteArray reason;
    bool headOnly = false;
    QByteArray path;
    // The Range value to pass on; empty to fetch the whole stream.
    QByteArray range;

    // head: the request up to, without, the blank line.
    static RelayRequestHead parse(const QByteArray& head);
    // A Range value, or empty when it is not one plain byte range.
    static QByteArray acceptedRange(const QByteArray& value);
};
