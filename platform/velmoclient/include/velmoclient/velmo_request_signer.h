#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The signature of authenticated API requests: lower-case hex of
// HMAC-SHA256(key = short token, METHOD "\n" PATH "\n" canonical params "\n"
// timestamp "\n" nonce). The server recomputes it from what it received.
class VelmoRequestSigner {
public:
    using Params = QList<QPair<QString, QString>>;

    // Unreserved characters (A-Z a-z 0-9 - . _ ~) stay, every other UTF-8
    // byte becomes %XX with upper-case hex.
    static QByteArray percentEncode(const QString& text);
    // Every parameter but the signature's own query items, sorted by key and
    // then value on their UTF-8 bytes, written k=v and joined with "&".
    static QByteArray canonicalParams(const Params& params);
    static QString sign(const QString& token, const QString& method, const QString& path,
                        const Params& params, qint64 timestampMs, const QString& nonce);
    // 32 characters of A-Z a-z 0-9, new for every request.
    static QString newNonce();
    static bool isSignatureField(const QString& key);
};
