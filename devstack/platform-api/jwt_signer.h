#pragma once

#include <cstdint>
#include <string>

// Signs the IM login tokens (HS256 JWT with the claims "jid" and "exp") with
// the same symmetric key the IM server is configured to trust.
class JwtSigner {
public:
    // jwkText: {"kty":"oct","k":"<base64url>"}. Throws std::runtime_error
    // when the key cannot be used.
    explicit JwtSigner(const std::string& jwkText);

    std::string sign(const std::string& jid, int64_t expireSeconds, int64_t issuedSeconds) const;

private:
    std::string key_;
};
