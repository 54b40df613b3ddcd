/*
 * Parses the JSON text as a stream of events, keeping one set of seen keys for each object still
 * open, and stops the parse at the first repeated key.
 */
#include "strict_json.h"

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace {

// Reads the text as events, keeping the keys seen in each open object.
class KeyChecker : public nlohmann::json_sax<nlohmann::json>
{
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override
    {
        // Each object gets a fresh set, so {"a":{"a":1}} passes: the inner key does not clash with
        // the outer one.
        objects.emplace_back();
        return true;
    }
    // A repeated name fails insert(); returning false stops the parse, so {"a":1,"a":2} makes
    // hasUniqueKeys() return false.
    bool key(string_t& name) override { return objects.back().insert(name).second; }
    bool end_object() override
    {
        objects.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    // Malformed text also stops the parse and counts as a failure.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    std::vector<std::set<std::string>> objects;
};

} // namespace

bool StrictJson::hasUniqueKeys(const QByteArray& text)
{
    KeyChecker checker;
    return nlohmann::json::sax_parse(text.constBegin(), text.constEnd(), &checker);
}
