#pragma once

#include <QString>
#include <QtGlobal>

#include <unordered_map>
#include <vector>

// Finds emoticon tokens in a text in one pass.
//
// The tokens live in a trie keyed by UTF-16 code unit, so looking for the
// longest token at one position costs at most the length of the longest
// token, whatever the size of the catalogue. A caller scanning every "["
// of a text therefore stays linear in the text length.
class FaceTokenMatcher {
public:
    FaceTokenMatcher();

    void clear();
    bool isEmpty() const { return tokenCount_ == 0; }

    // Registers `token`; `value` comes back from longestAt. Adding the same
    // token again replaces its value.
    void addToken(const QString& token, int value);

    // Length of the longest token that starts at `from` in `text`, 0 when
    // none does; its value goes to `*value`.
    int longestAt(const QString& text, int from, int* value) const;

private:
    int childOf(int node, QChar c) const;
    int addChild(int node, QChar c);

    std::vector<int> nodeValues_; // -1: no token ends at this node
    std::unordered_map<quint64, int> edges_; // (node << 16 | code unit) -> child
    int tokenCount_ = 0;
};
