#pragma once

#include <QString>

// A piece of converted text: either plain text kept as it is, or one
// emoticon token that becomes a picture.
struct FaceSegment {
    bool isFace = false;
    QString url;  // the picture's source for an <img> tag, faces only
    QString text; // the plain text, or the token as it stood in the text
};
