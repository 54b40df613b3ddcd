#pragma once

class QMimeData;
class QString;

// Rewrites what is on the clipboard so that pasting into the input area
// inserts pictures as inline images: pasted HTML gets its image sources read
// as files, a bitmap is saved as a PNG file, and a picture file's address
// becomes an image.
class PastePreparer {
public:
    // The data to put on the clipboard instead of `data`, or null when the
    // clipboard is to be left as it is. The caller owns the result.
    static QMimeData* prepare(const QMimeData* data);

    // Where a pasted bitmap is saved: a new PNG in the temporary directory.
    static QString newImagePath();
};
