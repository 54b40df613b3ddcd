/*
 * Keeps tokens in a trie whose nodes are indices into nodeValues_ and whose edges sit in one hash
 * keyed by parent node and code unit. Node 0 is the root, so clear() leaves exactly that one node
 * with no value.
 */
#include "emoticon/face_token_matcher.h"

namespace {

quint64 edgeKey(int node, QChar c)
{
    // The node index takes the bits above the 16-bit code unit, e.g. node 3 with "[" (0x5B) gives
    // 0x3005B.
    return (quint64(quint32(node)) << 16) | c.unicode();
}

} // namespace

FaceTokenMatcher::FaceTokenMatcher()
{
    clear();
}

void FaceTokenMatcher::clear()
{
    nodeValues_.assign(1, -1);
    edges_.clear();
    tokenCount_ = 0;
}

void FaceTokenMatcher::addToken(const QString& token, int value)
{
    if (token.isEmpty())
        return;
    int node = 0;
    for (const QChar c : token) {
        const int child = childOf(node, c);
        node = child >= 0 ? child : addChild(node, c);
    }
    // Only a node that ended no token before raises the count, so re-adding a token keeps it.
    if (nodeValues_[size_t(node)] < 0)
        ++tokenCount_;
    nodeValues_[size_t(node)] = value;
}

int FaceTokenMatcher::longestAt(const QString& text, int from, int* value) const
{
    int node = 0;
    int best = 0;
    for (int i = from; i < text.size(); ++i) {
        node = childOf(node, text.at(i));
        // The walk stops at the first code unit with no edge; a shorter token passed before that
        // is still returned.
        if (node < 0)
            break;
        if (nodeValues_[size_t(node)] >= 0) {
            best = i - from + 1;
            *value = nodeValues_[size_t(node)];
        }
    }
    return best;
}

int FaceTokenMatcher::childOf(int node, QChar c) const
{
    const auto it = edges_.find(edgeKey(node, c));
    return it == edges_.end() ? -1 : it->second;
}

int FaceTokenMatcher::addChild(int node, QChar c)
{
    const int child = int(nodeValues_.size());
    nodeValues_.push_back(-1);
    edges_.emplace(edgeKey(node, c), child);
    return child;
}
