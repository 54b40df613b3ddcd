/*
 * Pulls fields out of server stanzas by plain substring search, with no XML parser. Some calls
 * pass straight through to stanza_fields; the rest find a fixed marker and read the text or number
 * right after it. Numeric fields all go through number(), so an absent or non-numeric value reads
 * as 0.
 */
#include "stanza_text.h"

#include "stanza_fields.h"

#include <cstdlib>
#include <ctime>

namespace {

// Each marker includes the opening body tag, so it only matches when the body begins with these
// words.
const std::string_view kMessageMark = "<body>chaos ";
const std::string_view kTakeBackMark = "<body>taken back ";

uint64_t number(const std::string& text)
{
    // strtoull reads leading decimal digits and stops at the first other character, so "42abc"
    // gives 42 and text with no leading digits gives 0.
    return text.empty() ? 0 : std::strtoull(text.c_str(), nullptr, 10);
}

} // namespace

int64_t StanzaText::nowUs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Monotonic, so it is unaffected by wall-clock changes; for example 3 s plus 250000000 ns
    // gives 3250000 µs.
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

bool StanzaText::startsWith(std::string_view text, std::string_view prefix)
{
    return stanza_fields::startsWith(text, prefix);
}

std::string StanzaText::attribute(std::string_view element, const std::string& name)
{
    return stanza_fields::attribute(element, name);
}

std::string StanzaText::element(std::string_view stanza, const std::string& name)
{
    const std::string open = "<" + name;
    for (size_t at = stanza.find(open); at != std::string_view::npos; at = stanza.find(open, at + 1)) {
        // The character after the name must be '>' or a space, so searching for "body" skips a
        // "<bodyx" tag and keeps looking.
        const char after = at + open.size() < stanza.size() ? stanza[at + open.size()] : '\0';
        if (after != '>' && after != ' ')
            continue;
        // The text runs from the tag's first '>' up to the next '<', so any nested child element
        // cuts it short.
        const size_t begin = stanza.find('>', at) + 1;
        const size_t end = stanza.find('<', begin);
        return std::string(stanza.substr(begin, end - begin));
    }
    return {};
}

std::string StanzaText::condition(std::string_view stanza, std::string_view inside)
{
    return stanza_fields::condition(stanza, inside);
}

uint64_t StanzaText::archiveId(std::string_view stanza)
{
    const size_t at = stanza.find("<stanza-id");
    // Reads the first id attribute from "<stanza-id" onward.
    return at == std::string_view::npos ? 0 : number(attribute(stanza.substr(at), "id"));
}

std::string StanzaText::key(std::string_view stanza)
{
    // The message marker is tried first, and the first marker found decides the key.
    for (const std::string_view mark : {kMessageMark, kTakeBackMark}) {
        const size_t at = stanza.find(mark);
        if (at == std::string_view::npos)
            continue;
        const size_t begin = at + mark.size();
        // The key ends at a space for a message (before SENT_US) or at '<' for a take-back;
        // "<body>chaos k7 123</body>" gives "k7".
        const size_t end = stanza.find_first_of(" <", begin);
        return std::string(stanza.substr(begin, end - begin));
    }
    return {};
}

int64_t StanzaText::sentUs(std::string_view stanza)
{
    const size_t at = stanza.find(kMessageMark);
    if (at == std::string_view::npos)
        return 0;
    // A take-back body does not contain the message marker, so it returns 0 above. The 20
    // characters read here are enough for any 64-bit decimal number.
    const size_t space = stanza.find(' ', at + kMessageMark.size());
    return space == std::string_view::npos ? 0 : int64_t(number(std::string(stanza.substr(space + 1, 20))));
}

uint64_t StanzaText::takeBackTarget(std::string_view stanza)
{
    const size_t at = stanza.find("<apply-to");
    return at == std::string_view::npos ? 0 : number(attribute(stanza.substr(at), "id"));
}

double StanzaText::retrySeconds(const std::string& text)
{
    const size_t at = text.find("retry in ");
    // Skips the 9 characters of "retry in "; "retry in 2.5 s" gives 2.5.
    return at == std::string::npos ? 0 : std::atof(text.c_str() + at + 9);
}
