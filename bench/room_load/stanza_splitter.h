#pragma once

#include <string>
#include <string_view>

// Cuts an XMPP stream's text into its top-level elements (stanzas, stream
// features, SASL and TLS answers) as they complete. Enough XML for a
// server's well-formed output: tags, attributes in quotes, text escaped; the
// stream header and the XML declaration are skipped. A stream restart
// (after STARTTLS and after authentication) calls reset().
class StanzaSplitter {
public:
    void feed(std::string_view text) { buffer_.append(text); }
    // The next complete top-level element, or false when more text is needed.
    bool next(std::string* stanza);
    // The server closed its stream (</stream:stream>).
    bool closed() const { return closed_; }
    void reset();

private:
    // Where the tag starting at pos ends ('>' outside quotes), or npos.
    size_t tagEnd(size_t pos) const;
    void compact();

    std::string buffer_;
    size_t scan_ = 0;         // where scanning goes on
    size_t stanzaStart_ = 0;  // start of the element being read (depth > 1)
    int depth_ = 0;           // 0 outside the stream, 1 inside it
    bool closed_ = false;
};
