/*
 * Builds and signs the canonical text of a request. sign calls stringToSign, which calls
 * canonicalParams, which runs percentEncode on each key and value. The result is HMAC-SHA256 under
 * the token, as lower-case hex. Client and server must build the text byte for byte alike, or the
 * signatures differ.
 */
#include "request_signature.h"

#include "crypto.h"

#include <algorithm>

bool RequestSignature::isSignatureField(const std::string& key)
{
    return key == "vts" || key == "vnonce" || key == "vsig";
}

std::string RequestSignature::percentEncode(const std::string& text)
{
    // Each byte outside the unreserved set becomes '%' plus its high and low nibble in upper-case
    // hex. A space (0x20) gives %20, and a two-byte UTF-8 character gives two %XX groups.
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
            || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0f]);
        }
    }
    return out;
}

// The list is taken by value, so the caller's list stays as it was. An empty list gives an empty
// string. Duplicate keys are kept, and pairs compare by key and then by value, so a=2,a=1 comes
// out as a=1&a=2.
std::string RequestSignature::canonicalParams(Params params)
{
    // Signature items are removed before sorting, so a vts, vnonce or vsig sent in the query never
    // enters the signed text.
    params.erase(std::remove_if(params.begin(), params.end(),
                                [](const auto& p) { return isSignatureField(p.first); }),
                 params.end());
    // Sorting the raw UTF-8 bytes keeps the order independent of any locale.
    std::sort(params.begin(), params.end());
    std::string out;
    for (const auto& [key, value] : params) {
        // The separator goes before every pair but the first, so {b=2, a=1} becomes a=1&b=2.
        if (!out.empty())
            out.push_back('&');
        out += percentEncode(key) + "=" + percentEncode(value);
    }
    return out;
}

std::string RequestSignature::stringToSign(const std::string& method, const std::string& path,
                                           const Params& params, const std::string& timestamp,
                                           const std::string& nonce)
{
    return method + "\n" + path + "\n" + canonicalParams(params) + "\n" + timestamp + "\n" + nonce;
}

std::string RequestSignature::sign(const std::string& token, const std::string& method,
                                   const std::string& path, const Params& params,
                                   const std::string& timestamp, const std::string& nonce)
{
    return Crypto::toHex(Crypto::hmacSha256(token, stringToSign(method, path, params, timestamp, nonce)));
}
