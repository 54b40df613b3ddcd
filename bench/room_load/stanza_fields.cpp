/*
 * Reads fields out of stanza text with plain string searches, relying on well-formed, quoted
 * markup.
 */
#include "stanza_fields.h"

namespace stanza_fields {

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

std::string attribute(std::string_view element, const std::string& name)
{
    const size_t tagEnd = element.find('>');
    for (const char quote : {'\'', '"'}) {
        // The leading space stops a name from matching the tail of another attribute: " id='" is
        // not found inside " xid='".
        const std::string key = " " + name + "=" + quote;
        const size_t at = element.find(key);
        // A match past the first '>' belongs to a child element, so it is skipped.
        if (at == std::string_view::npos || at > tagEnd)
            continue;
        const size_t begin = at + key.size();
        const size_t end = element.find(quote, begin);
        return std::string(element.substr(begin, end - begin));
    }
    return {};
}

std::string condition(std::string_view stanza, std::string_view inside)
{
    const size_t at = stanza.find(inside);
    // No such element: the first 120 characters of the stanza are returned instead.
    if (at == std::string_view::npos)
        return std::string(stanza.substr(0, 120));
    const size_t open = stanza.find('<', at + inside.size());
    if (open == std::string_view::npos)
        return std::string(inside);
    const size_t end = stanza.find_first_of(" />", open + 1);
    return std::string(stanza.substr(open + 1, end - open - 1));
}

} // namespace stanza_fields
