#pragma once

#include <cstdint>
#include <string>

// The short token the platform hands out at login. It is stateless:
//   base64url(uid "." expire "." hex(HMAC-SHA256(secret, uid "." expire)))
// so any instance holding the secret can check it without a lookup.
class ShortTokenCodec {
public:
    explicit ShortTokenCodec(std::string secret);

    std::string issue(int64_t uid, int64_t expireSeconds) const;

    enum class Status { Valid, Malformed, BadSignature, Expired };
    // nowSeconds: seconds since the epoch; uid and expire are filled when valid.
    Status verify(const std::string& token, int64_t nowSeconds, int64_t* uid, int64_t* expire) const;

private:
    std::string mac(const std::string& payload) const;

    std::string secret_;
};
