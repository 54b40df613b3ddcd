#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What the chaos run reads out of the server's stanzas, as plain text: the
// server's output is well-formed and its attributes are quoted. Message
// bodies are "chaos KEY SENT_US" and take-backs "taken back KEY".
class StanzaText {
public:
    static int64_t nowUs();
    static bool startsWith(std::string_view text, std::string_view prefix);
    // Attribute name of the first tag of element ('' or "" quotes); empty when absent.
    static std::string attribute(std::string_view element, const std::string& name);
    // Text of the first <name ...>...</name> inside the stanza.
    static std::string element(std::string_view stanza, const std::string& name);
    // Name of the first element inside the one starting with `inside` (an error's condition).
    static std::string condition(std::string_view stanza, std::string_view inside);
    // The room's archive id (<stanza-id id=.../>) of a live message; 0 when none.
    static uint64_t archiveId(std::string_view stanza);
    // The key of a chaos message or take-back; empty for anything else.
    static std::string key(std::string_view stanza);
    // When a chaos message left its sender (monotonic µs); 0 for a take-back.
    static int64_t sentUs(std::string_view stanza);
    // The seconds a busy server's text names ("retry in N s"); 0 when none.
    static double retrySeconds(const std::string& text);
    // The archive id a take-back names; 0 when the stanza is none.
    static uint64_t takeBackTarget(std::string_view stanza);
};
