/*
 * Issues and checks stateless login tokens. issue joins uid and expiry with a dot, appends the hex
 * HMAC of that text under the secret, and base64url-encodes the whole. verify undoes these steps
 * in order: size and decoding, the two dots, the two integers, the MAC, then expiry. It fills its
 * out parameters only when every check passes.
 */
#include "short_token_codec.h"

#include "crypto.h"

#include <utility>

namespace {

bool parseInt(const std::string& text, int64_t* value)
{
    // A limit of 18 characters keeps even 18 digits below the int64 maximum, so stoll cannot
    // throw. A lone '-' or any non-digit is refused.
    if (text.empty() || text.size() > 18)
        return false;
    size_t start = text[0] == '-' ? 1 : 0;
    if (start == text.size())
        return false;
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    *value = std::stoll(text);
    return true;
}

} // namespace

ShortTokenCodec::ShortTokenCodec(std::string secret)
    : secret_(std::move(secret))
{
}

std::string ShortTokenCodec::mac(const std::string& payload) const
{
    return Crypto::toHex(Crypto::hmacSha256(secret_, payload));
}

std::string ShortTokenCodec::issue(int64_t uid, int64_t expireSeconds) const
{
    const std::string payload = std::to_string(uid) + "." + std::to_string(expireSeconds);
    return Crypto::base64UrlEncode(payload + "." + mac(payload));
}

ShortTokenCodec::Status ShortTokenCodec::verify(const std::string& token, int64_t nowSeconds,
                                                int64_t* uid, int64_t* expire) const
{
    std::string decoded;
    // Capping the size at 512 characters bounds the work done on any input before decoding.
    if (token.empty() || token.size() > 512 || !Crypto::base64UrlDecode(token, &decoded))
        return Status::Malformed;
    const size_t first = decoded.find('.');
    // second is npos when either dot is missing. Everything after the second dot is the MAC, so
    // 42.900.<hex> splits into uid 42, expiry 900 and the hex.
    const size_t second = first == std::string::npos ? first : decoded.find('.', first + 1);
    if (second == std::string::npos)
        return Status::Malformed;
    int64_t parsedUid = 0, parsedExpire = 0;
    if (!parseInt(decoded.substr(0, first), &parsedUid)
        || !parseInt(decoded.substr(first + 1, second - first - 1), &parsedExpire))
        return Status::Malformed;
    // The MAC is recomputed over the uid and expiry text exactly as decoded, so another spelling
    // such as a leading zero needs its own valid MAC. The comparison takes constant time.
    if (!Crypto::constantTimeEqual(mac(decoded.substr(0, second)), decoded.substr(second + 1)))
        return Status::BadSignature;
    // An expiry equal to nowSeconds already counts as expired.
    if (parsedExpire <= nowSeconds)
        return Status::Expired;
    *uid = parsedUid;
    *expire = parsedExpire;
    return Status::Valid;
}
