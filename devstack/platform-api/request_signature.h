#pragma once

#include <string>
#include <utility>
#include <vector>

// The signature every authenticated request carries. Key: the short token;
// message: METHOD "\n" PATH "\n" canonical params "\n" timestamp "\n" nonce;
// result: lower-case hex HMAC-SHA256. README.md has the full description.
class RequestSignature {
public:
    using Params = std::vector<std::pair<std::string, std::string>>;

    // Query items that carry the signature itself when a client signs in the
    // query; they never take part in the canonical form.
    static bool isSignatureField(const std::string& key);

    // RFC 3986 unreserved characters stay, every other byte becomes %XX.
    static std::string percentEncode(const std::string& text);
    static std::string canonicalParams(Params params);
    static std::string stringToSign(const std::string& method, const std::string& path,
                                    const Params& params, const std::string& timestamp,
                                    const std::string& nonce);
    static std::string sign(const std::string& token, const std::string& method,
                            const std::string& path, const Params& params,
                            const std::string& timestamp, const std::string& nonce);
};
