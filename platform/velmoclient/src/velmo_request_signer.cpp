/*
 * Signs requests that carry a token. Parameters are percent-encoded and sorted into one canonical
 * string, which is joined with the method, path, timestamp and nonce and keyed with the token
 * through HMAC-SHA256. percentEncode also builds the request's own query and form text, so what is
 * sent and what is signed are encoded the same way.
 */
#include "velmoclient/velmo_request_signer.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <algorithm>

QByteArray VelmoRequestSigner::percentEncode(const QString& text)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size());
    // Works on each UTF-8 byte, so a space becomes %20 and é (bytes C3 A9) becomes %C3%A9; only
    // letters, digits and - . _ ~ pass unchanged.
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.append(ch);
        } else {
            out.append('%');
            out.append(digits[c >> 4]);
            out.append(digits[c & 0x0f]);
        }
    }
    return out;
}

bool VelmoRequestSigner::isSignatureField(const QString& key)
{
    return key == QLatin1String("vts") || key == QLatin1String("vnonce") || key == QLatin1String("vsig");
}

QByteArray VelmoRequestSigner::canonicalParams(const Params& params)
{
    // Byte order of the UTF-8 text, as the server compares, not QString's
    // UTF-16 order, which differs outside the basic plane.
    QList<QPair<QByteArray, QByteArray>> pairs;
    for (const auto& p : params) {
        if (!isSignatureField(p.first))
            pairs.append({p.first.toUtf8(), p.second.toUtf8()});
    }
    // Pairs sort by key bytes, then by value bytes for equal keys: {b=2, a=1, vsig=x} gives
    // a=1&b=2.
    std::sort(pairs.begin(), pairs.end());
    QByteArray out;
    for (const auto& p : pairs) {
        if (!out.isEmpty())
            out.append('&');
        out += percentEncode(QString::fromUtf8(p.first)) + '=' + percentEncode(QString::fromUtf8(p.second));
    }
    return out;
}

QString VelmoRequestSigner::sign(const QString& token, const QString& method, const QString& path,
                                 const Params& params, qint64 timestampMs, const QString& nonce)
{
    // Five fields, one per line; the hex digest is lowercase and 64 characters long.
    const QByteArray message = method.toUtf8() + '\n' + path.toUtf8() + '\n' + canonicalParams(params) + '\n'
        + QByteArray::number(timestampMs) + '\n' + nonce.toUtf8();
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(message, token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString VelmoRequestSigner::newNonce()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString nonce;
    nonce.reserve(32);
    for (int i = 0; i < 32; ++i)
        nonce.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(62)]));
    return nonce;
}
