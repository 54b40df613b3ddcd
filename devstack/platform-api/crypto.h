#pragma once

#include <string>

// Small wrappers round OpenSSL for the service's tokens, signatures and
// password hashes. Every function works on raw bytes held in std::string.
class Crypto {
public:
    static std::string hmacSha256(const std::string& key, const std::string& message);
    static std::string toHex(const std::string& bytes);
    static std::string base64UrlEncode(const std::string& bytes);
    // Returns false on characters outside the base64url alphabet.
    static bool base64UrlDecode(const std::string& text, std::string* bytes);
    static std::string randomBytes(size_t count);
    // Compares in time independent of where the texts first differ, so a
    // signature cannot be guessed byte by byte from response times.
    static bool constantTimeEqual(const std::string& a, const std::string& b);

    // Password hashes are stored as "pbkdf2-sha256$<iterations>$<salt>$<hash>"
    // (salt and hash base64url), so the cost can be raised without a migration.
    static std::string hashPassword(const std::string& password, int iterations = 100000);
    static bool verifyPassword(const std::string& password, const std::string& stored);
};
