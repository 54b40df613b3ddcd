#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// One IM server node a client may connect to.
struct ImEndpoint {
    QString host; // a name or an address; an IPv6 address without its brackets
    quint16 port = 0;

    bool operator==(const ImEndpoint& other) const { return host == other.host && port == other.port; }
    // "host:port", with an IPv6 address in brackets: "[::1]:5222".
    QString toString() const;

    // Reads a list such as "a.example:5222, 127.0.0.1:5223, [::1]:5224".
    // An entry without a port, with a port outside 1..65535, with an empty
    // or malformed host, or with an IPv6 address outside brackets is skipped
    // and appended to `rejected`, as is a repeat (it would be tried twice a
    // round). Empty entries (a trailing comma) are ignored.
    static QList<ImEndpoint> parseList(const QString& text, QStringList* rejected = nullptr);
};
