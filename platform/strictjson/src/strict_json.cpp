#include "strictjson/strict_json.h"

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
        objects.emplace_back();
        return true;
    }
    bool key(string_t& name) override { return objects.back().insert(name).second; }
    bool end_object() override
    {
        objects.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    std::vector<std::set<std::string>> objects;
};

bool startsWithByteOrderMark(std::string_view text)
{
    return text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF";
}

} // namespace

bool StrictJson::isClean(std::string_view text)
{
    // The parser below skips a leading mark by itself; it is refused here.
    if (startsWithByteOrderMark(text))
        return false;
    KeyChecker checker;
    return nlohmann::json::sax_parse(text.begin(), text.end(), &checker);
}

bool StrictJson::isClean(const QByteArray& text)
{
    return isClean(std::string_view(text.constData(), std::size_t(text.size())));
}

bool StrictJson::parse(const QByteArray& text, QJsonDocument& out, QString* why)
{
    if (!isClean(text)) {
        if (why)
            *why = QStringLiteral("not clean JSON (malformed, a byte order mark or a repeated key)");
        return false;
    }
    // Clean text Qt still refuses: nested deeper than Qt reads.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        if (why)
            *why = error.errorString();
        return false;
    }
    out = doc;
    return true;
}

bool StrictJson::parseObject(const QByteArray& text, QJsonObject& out, QString* why)
{
    QJsonDocument doc;
    if (!parse(text, doc, why))
        return false;
    if (!doc.isObject()) {
        if (why)
            *why = QStringLiteral("not a JSON object");
        return false;
    }
    out = doc.object();
    return true;
}

bool StrictJson::parseArray(const QByteArray& text, QJsonArray& out, QString* why)
{
    QJsonDocument doc;
    if (!parse(text, doc, why))
        return false;
    if (!doc.isArray()) {
        if (why)
            *why = QStringLiteral("not a JSON array");
        return false;
    }
    out = doc.array();
    return true;
}
