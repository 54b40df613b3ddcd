#pragma once

#include <string>
#include <string_view>

// Fields of the server's stanzas read as plain text: the server's output is
// well-formed and its attributes are quoted, so the load generators need no
// XML parser on their hot path.
namespace stanza_fields {

bool startsWith(std::string_view text, std::string_view prefix);
// Attribute name of the element's start tag ('' or "" quotes); empty when absent.
std::string attribute(std::string_view element, const std::string& name);
// Name of the first element inside the one starting with `inside` (an
// error's condition); the stanza's start when there is no such element.
std::string condition(std::string_view stanza, std::string_view inside);

} // namespace stanza_fields
