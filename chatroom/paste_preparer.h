#pragma once

class QMimeData;
class QString;

// Rewrites what is on the clipboard so that pasting into the input area
// inserts pictures as inline images: a bitmap is saved as a PNG file
// (PastedPictures) and a picture file's address becomes an image. Pasted
// HTML (often from a web page's copy handler) is read with the rich-text
// parser: images whose source is neither a web address nor a local picture
// that a rewrite of ours put there are taken out, and so is any other
// resource the HTML would make the editor load.
// HTML that needs none of this is left alone, and every rewrite keeps the
// clipboard's other forms (plain text, the bitmap) for other programs.
class PastePreparer {
public:
    // The data to put on the clipboard instead of `data`, or null when the
    // clipboard is to be left as it is. The caller owns the result.
    // `refusedPictures`, when given, receives the number of images taken out.
    static QMimeData* prepare(const QMimeData* data, int* refusedPictures);
    static QMimeData* prepare(const QMimeData* data) { return prepare(data, nullptr); }

};
