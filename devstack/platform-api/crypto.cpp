/*
 * Wraps OpenSSL for HMAC-SHA256, hex, unpadded base64url, random bytes, constant-time comparison
 * and PBKDF2 password hashes. hashPassword draws a 16-byte salt, derives 32 bytes with
 * PBKDF2-HMAC-SHA256 and joins the scheme, iteration count, salt and hash with '$'. verifyPassword
 * splits that text, decodes salt and hash with the same alphabet, and reruns PBKDF2 with the
 * stored count. Hashes made with any iteration count stay verifiable.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Inverse of kAlphabet: 'A' gives 0, 'a' gives 26, '0' gives 52, and any character outside the
// alphabet gives -1.
int alphabetIndex(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '-')
        return 62;
    if (c == '_')
        return 63;
    return -1;
}

// The 32-byte output fixes the hash length that verifyPassword compares against.
std::string pbkdf2(const std::string& password, const std::string& salt, int iterations)
{
    std::string out(32, '\0');
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                      iterations, EVP_sha256(), static_cast<int>(out.size()),
                      reinterpret_cast<unsigned char*>(&out[0]));
    return out;
}

std::vector<std::string> split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // Empty fields are kept: "a$$b" gives "a", "", "b", and a trailing '$' adds a final empty
    // part.
    for (size_t pos; (pos = text.find(sep, start)) != std::string::npos; start = pos + 1)
        parts.push_back(text.substr(start, pos - start));
    parts.push_back(text.substr(start));
    return parts;
}

} // namespace

std::string Crypto::hmacSha256(const std::string& key, const std::string& message)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &length);
    return std::string(reinterpret_cast<const char*>(out), length);
}

std::string Crypto::toHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 0x0f]);
    }
    return hex;
}

std::string Crypto::base64UrlEncode(const std::string& bytes)
{
    std::string out;
    unsigned int buffer = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        // Bits queue up in buffer, and each full group of 6 is taken from the top; for 'M' (0x4D),
        // 010011 gives 'T' and leaves 2 bits.
        buffer = (buffer << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(kAlphabet[(buffer >> bits) & 0x3f]);
        }
    }
    // Leftover bits are padded with zeros on the right and no '=' is added, so 'M' alone ends as
    // "TQ" (010000 is 'Q').
    if (bits > 0)
        out.push_back(kAlphabet[(buffer << (6 - bits)) & 0x3f]);
    return out;
}

bool Crypto::base64UrlDecode(const std::string& text, std::string* bytes)
{
    std::string out;
    unsigned int buffer = 0;
    int bits = 0;
    for (char c : text) {
        // Stopping here lets padded input decode as well.
        if (c == '=')
            break;
        int value = alphabetIndex(c);
        if (value < 0)
            return false;
        buffer = (buffer << 6) | static_cast<unsigned int>(value);
        bits += 6;
        // Fewer than 8 bits left at the end are dropped: "TQ" carries 12 bits, yields the byte 'M'
        // and discards 4 zero bits.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    *bytes = out;
    return true;
}

std::string Crypto::randomBytes(size_t count)
{
    std::string out(count, '\0');
    // A failed draw throws instead of returning predictable bytes, and hashPassword passes the
    // exception on.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&out[0]), static_cast<int>(count)) != 1)
        throw std::runtime_error("no random bytes available");
    return out;
}

bool Crypto::constantTimeEqual(const std::string& a, const std::string& b)
{
    // Only a length mismatch returns early, so at most the length shows in timing.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Crypto::hashPassword(const std::string& password, int iterations)
{
    const std::string salt = randomBytes(16);
    // With 1000 iterations this gives "pbkdf2-sha256$1000$" followed by 22 salt characters (16
    // bytes), '$', and 43 hash characters (32 bytes).
    return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + base64UrlEncode(salt) + "$"
        + base64UrlEncode(pbkdf2(password, salt, iterations));
}

bool Crypto::verifyPassword(const std::string& password, const std::string& stored)
{
    const std::vector<std::string> parts = split(stored, '$');
    // Extra or missing '$' separators reject the text before any parsing.
    if (parts.size() != 4 || parts[0] != "pbkdf2-sha256")
        return false;
    int iterations = 0;
    try {
        // stoi throws on non-numeric text or a value outside int, and that is caught as a
        // mismatch.
        iterations = std::stoi(parts[1]);
    } catch (const std::exception&) {
        return false;
    }
    std::string salt, hash;
    // A zero or negative count is refused before PBKDF2 runs.
    if (iterations <= 0 || !base64UrlDecode(parts[2], &salt) || !base64UrlDecode(parts[3], &hash))
        return false;
    return constantTimeEqual(pbkdf2(password, salt, iterations), hash);
}
