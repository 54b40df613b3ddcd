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
    bool key(string_t& name) override
    {
        repeatedKey = !objects.back().insert(name).second;
        return !repeatedKey;
    }
    bool end_object() override
    {
        objects.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override
    {
        stoppedAt = position;
        return false;
    }

    bool repeatedKey = false;
    std::size_t stoppedAt = 0; // bytes read up to and with the fault

private:
    std::vector<std::set<std::string>> objects;
};

bool startsWithByteOrderMark(std::string_view text)
{
    return text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF";
}

enum class Verdict { Clean, ByteOrderMark, RepeatedKey, Malformed };

struct Judgement
{
    Verdict verdict;
    std::size_t readUpTo; // for malformed text: where the check stopped
};

Judgement judge(std::string_view text)
{
    // The parser below skips a leading mark by itself; it is refused here.
    if (startsWithByteOrderMark(text))
        return {Verdict::ByteOrderMark, 0};
    KeyChecker checker;
    if (nlohmann::json::sax_parse(text.begin(), text.end(), &checker))
        return {Verdict::Clean, text.size()};
    return {checker.repeatedKey ? Verdict::RepeatedKey : Verdict::Malformed, checker.stoppedAt};
}

std::string_view view(const QByteArray& text)
{
    return std::string_view(text.constData(), std::size_t(text.size()));
}

} // namespace

bool StrictJson::isClean(std::string_view text)
{
    return judge(text).verdict == Verdict::Clean;
}

bool StrictJson::isClean(const QByteArray& text)
{
    return isClean(view(text));
}

bool StrictJson::parse(const QByteArray& text, QJsonDocument& out, QJsonParseError* error)
{
    QJsonParseError qtError{0, QJsonParseError::NoError};
    QJsonDocument doc;
    const Judgement judgement = judge(view(text));
    if (judgement.verdict == Verdict::Clean) {
        // Clean text Qt may still refuse: nested deeper than Qt reads.
        doc = QJsonDocument::fromJson(text, &qtError);
    } else if (judgement.verdict == Verdict::Malformed) {
        // Qt is asked only for its error, and only about the text read before
        // the fault, where no key repeats: Qt leaks the earlier value of a
        // repeated key, and may read on past faults it does not see.
        QJsonDocument::fromJson(text.left(int(judgement.readUpTo)), &qtError);
    }
    if (judgement.verdict != Verdict::Clean && qtError.error == QJsonParseError::NoError)
        qtError.error = QJsonParseError::IllegalValue;
    if (error)
        *error = qtError;
    if (qtError.error != QJsonParseError::NoError)
        return false;
    out = doc;
    return true;
}

bool StrictJson::parse(const QByteArray& text, QJsonDocument& out, QString* why)
{
    QJsonParseError error;
    if (parse(text, out, &error))
        return true;
    if (why) {
        const Verdict verdict = judge(view(text)).verdict;
        *why = verdict == Verdict::ByteOrderMark ? QStringLiteral("a byte order mark leads the text")
               : verdict == Verdict::RepeatedKey ? QStringLiteral("an object repeats a key")
                                                 : error.errorString();
    }
    return false;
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
