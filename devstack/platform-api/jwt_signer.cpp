/*
 * Loads the key of an oct JWK and signs HS256 tokens. The header and the claims are
 * base64url-encoded and joined by a dot, and that text gets an HMAC-SHA256 under the key.
 */
#include "jwt_signer.h"

#include "crypto.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

JwtSigner::JwtSigner(const std::string& jwkText)
{
    const nlohmann::json jwk = nlohmann::json::parse(jwkText, nullptr, false);
    if (!jwk.is_object() || jwk.value("kty", "") != "oct" || !jwk.contains("k") || !jwk["k"].is_string())
        throw std::runtime_error("JWT key file is not an oct JWK");
    // Throws when decoding fails or the key is shorter than 32 bytes.
    if (!Crypto::base64UrlDecode(jwk["k"].get<std::string>(), &key_) || key_.size() < 32)
        throw std::runtime_error("JWT key must be base64url and at least 256 bits");
}

std::string JwtSigner::sign(const std::string& jid, int64_t expireSeconds, int64_t issuedSeconds) const
{
    const nlohmann::json header = {{"alg", "HS256"}, {"typ", "JWT"}};
    const nlohmann::json claims = {{"jid", jid}, {"exp", expireSeconds}, {"iat", issuedSeconds}};
    const std::string signingInput = Crypto::base64UrlEncode(header.dump()) + "." + Crypto::base64UrlEncode(claims.dump());
    return signingInput + "." + Crypto::base64UrlEncode(Crypto::hmacSha256(key_, signingInput));
}
