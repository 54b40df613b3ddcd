/*
 * Cuts the text in buffer_ into whole top-level stanzas. next scans tags from scan_ and tracks
 * nesting in depth_, with the stream element at depth 1. It returns each element that closes back
 * to depth 1, skipping declarations and comments. An incomplete tag leaves scan_ at its '<' for a
 * later call, and the closing stream tag sets closed_, which only reset clears.
 */
#include "stanza_splitter.h"

namespace {
constexpr std::string_view kStreamTag = "stream:stream";
// Consumed text is erased only once 64 KiB of it has gathered, so the buffer is not shifted after
// every stanza.
constexpr size_t kCompactAt = 64 * 1024;
} // namespace

void StanzaSplitter::reset()
{
    buffer_.clear();
    scan_ = stanzaStart_ = 0;
    depth_ = 0;
    closed_ = false;
}

// Finds the '>' that ends the tag at pos, skipping any '>' inside quoted attribute values; returns
// npos while the tag is incomplete.
size_t StanzaSplitter::tagEnd(size_t pos) const
{
    char quote = 0;
    for (size_t i = pos + 1; i < buffer_.size(); ++i) {
        const char c = buffer_[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string::npos;
}

void StanzaSplitter::compact()
{
    // Only text of finished elements is dropped; open ones keep their start.
    const size_t keep = depth_ > 1 ? stanzaStart_ : scan_;
    if (keep < kCompactAt)
        return;
    buffer_.erase(0, keep);
    scan_ -= keep;
    // At stream level no stanza is open, so a start that falls inside the dropped text becomes 0.
    stanzaStart_ = stanzaStart_ >= keep ? stanzaStart_ - keep : 0;
}

bool StanzaSplitter::next(std::string* stanza)
{
    while (!closed_) {
        const size_t open = buffer_.find('<', scan_);
        if (open == std::string::npos) {
            scan_ = buffer_.size();
            break;
        }
        const size_t end = tagEnd(open);
        if (end == std::string::npos) {
            // The tag is not complete yet; the next call starts again at its '<'.
            scan_ = open;
            break;
        }
        scan_ = end + 1;
        const char kind = open + 1 < buffer_.size() ? buffer_[open + 1] : 0;
        // Declarations, processing instructions and comments are skipped.
        if (kind == '?' || kind == '!')
            continue;
        if (kind == '/') {
            // A closing tag at stream level ends the stream; nothing more is split until reset.
            if (depth_ <= 1) {
                closed_ = true;
                break;
            }
            // Back at stream level, the stanza runs from its start tag to this closing tag.
            if (--depth_ == 1) {
                stanza->assign(buffer_, stanzaStart_, scan_ - stanzaStart_);
                compact();
                return true;
            }
            continue;
        }
        // The stream's opening tag never closes as an element; it sets depth 1, where stanzas
        // start.
        if (buffer_.compare(open + 1, kStreamTag.size(), kStreamTag) == 0) {
            depth_ = 1;
            continue;
        }
        const bool selfClosing = buffer_[end - 1] == '/';
        // A self-closing element at stream level is a stanza on its own, such as <presence/>.
        if (depth_ == 1) {
            stanzaStart_ = open;
            if (selfClosing) {
                stanza->assign(buffer_, open, scan_ - open);
                compact();
                return true;
            }
        }
        if (!selfClosing)
            ++depth_;
    }
    compact();
    return false;
}
