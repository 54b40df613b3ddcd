// The emoticon token matcher: tokens from the first part of the input (one
// a line), looked for at every position of the second part; each match must
// be a registered token and the longest one there.
#include "fuzz_support.h"

#include "emoticon/face_token_matcher.h"

#include <QHash>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> input = fuzz::parts(data, size, 2);
    FaceTokenMatcher matcher;
    QHash<QString, int> tokens;
    int next = 0;
    for (const QByteArray& line : input.at(0).split('\n')) {
        const QString token = QString::fromUtf8(line);
        matcher.addToken(token, next);
        if (!token.isEmpty())
            tokens.insert(token, next);
        ++next;
    }
    const QString text = QString::fromUtf8(input.at(1));
    for (int from = 0; from <= text.size(); ++from) {
        int value = -1;
        const int length = matcher.longestAt(text, from, &value);
        if (length < 0 || from + length > text.size())
            std::abort();
        if (length > 0 && tokens.value(text.mid(from, length), -1) != value)
            std::abort(); // the value of the token found
        for (int longer = length + 1; from + longer <= text.size() && longer <= 64; ++longer) {
            if (tokens.contains(text.mid(from, longer)))
                std::abort(); // a longer token was there
        }
    }
    return 0;
}
