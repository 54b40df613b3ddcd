/*
 * Checks the parameters of one httplib request, and builds the JSON envelope every reply uses.
 * Each accessor returns nullopt on failure and records a refusal text, but only the first failure
 * is kept, so a handler that reads several fields reports the earliest one. The envelope is always
 * {error, msg, data}, with data null on failure.
 */
#include "request_fields.h"

#include "api_error.h"
#include "refusal_texts.h"

#include <algorithm>

RequestFields::RequestFields(const httplib::Request& request)
    : request_(request)
{
}

// Later failures never overwrite the first message.
void RequestFields::fail(const std::string& message)
{
    if (error_.empty())
        error_ = message;
}

// Exactly one occurrence is required; an absent key and a repeated key get different messages.
std::optional<std::string> RequestFields::single(const std::string& key)
{
    const size_t count = request_.get_param_value_count(key.c_str());
    if (count == 0) {
        fail(refusal_text::missingField(key));
        return std::nullopt;
    }
    if (count > 1) {
        fail(refusal_text::repeatedField(key));
        return std::nullopt;
    }
    return request_.get_param_value(key.c_str());
}

// The length is in bytes, so each byte of a multi-byte UTF-8 character counts.
std::optional<std::string> RequestFields::text(const std::string& key, size_t maxLength)
{
    std::optional<std::string> value = single(key);
    if (value && value->size() > maxLength) {
        fail(refusal_text::fieldTooLong(key));
        return std::nullopt;
    }
    return value;
}

// ASCII digits only, with no sign, between 1 and maxDigits of them; it is returned as text, so
// leading zeros survive.
std::optional<std::string> RequestFields::digits(const std::string& key, size_t maxDigits)
{
    std::optional<std::string> value = single(key);
    if (!value)
        return std::nullopt;
    const bool good = !value->empty() && value->size() <= maxDigits
        && std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!good) {
        fail(refusal_text::notANumber(key));
        return std::nullopt;
    }
    return value;
}

// An optional leading '-' followed by 1 to 18 digits lets stoll run without overflow. A lone "-",
// "+5" or " 5" fails with badValue, as does "-5" when min is 1.
std::optional<int64_t> RequestFields::integer(const std::string& key, int64_t min, int64_t max)
{
    std::optional<std::string> value = single(key);
    if (!value)
        return std::nullopt;
    const std::string& t = *value;
    const size_t start = !t.empty() && t[0] == '-' ? 1 : 0;
    const bool digitsOnly = t.size() > start && t.size() <= 18
        && std::all_of(t.begin() + static_cast<long>(start), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    const int64_t number = digitsOnly ? std::stoll(t) : 0;
    if (!digitsOnly || number < min || number > max) {
        fail(refusal_text::badValue(key));
        return std::nullopt;
    }
    return number;
}

// Between 1 and 64 characters, each a letter, a digit, '_' or '-'; the unsigned char cast keeps
// isalnum defined for bytes above 127.
std::optional<std::string> RequestFields::groupId(const std::string& key)
{
    std::optional<std::string> value = single(key);
    if (!value)
        return std::nullopt;
    const bool good = !value->empty() && value->size() <= 64
        && std::all_of(value->begin(), value->end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; });
    if (!good) {
        fail(refusal_text::BadGroupId);
        return std::nullopt;
    }
    return value;
}

// Invalid UTF-8 is replaced rather than thrown on, and non-ASCII text is written as UTF-8, not
// escaped.
void ApiReply::ok(httplib::Response& response, const nlohmann::json& data)
{
    const nlohmann::json envelope = {{"error", api_error::Ok}, {"msg", ""}, {"data", data}};
    response.set_content(envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                         "application/json; charset=utf-8");
}

// The data member is null on every failure.
void ApiReply::fail(httplib::Response& response, int error, const std::string& message)
{
    const nlohmann::json envelope = {{"error", error}, {"msg", message}, {"data", nullptr}};
    response.set_content(envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                         "application/json; charset=utf-8");
}
