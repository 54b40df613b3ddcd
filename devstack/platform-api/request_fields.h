#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

// Typed access to a request's query items and form fields. A missing,
// repeated or malformed field yields nothing and records why, so a handler
// can answer one clear error and change nothing.
class RequestFields {
public:
    explicit RequestFields(const httplib::Request& request);

    std::optional<std::string> text(const std::string& key, size_t maxLength = 256);
    // Decimal digits only, at most maxDigits of them.
    std::optional<std::string> digits(const std::string& key, size_t maxDigits = 20);
    std::optional<int64_t> integer(const std::string& key, int64_t min, int64_t max);
    // A group id: 1 to 64 characters from [A-Za-z0-9_-].
    std::optional<std::string> groupId(const std::string& key = "groupId");

    const std::string& error() const { return error_; }

private:
    std::optional<std::string> single(const std::string& key);
    void fail(const std::string& message);

    const httplib::Request& request_;
    std::string error_;
};

// Writes the reply envelope {"error", "msg", "data"}.
class ApiReply {
public:
    static void ok(httplib::Response& response, const nlohmann::json& data);
    static void fail(httplib::Response& response, int error, const std::string& message);
};
