#pragma once

#include <QByteArray>
#include <QSize>

// What a picture will cost once decoded, read from its structure without
// decoding a pixel, and the form in which it may be shown.
//
// QImageReader::size() does not say it for every format: for a GIF it is the
// first frame's size, while every frame decodes at the full logical screen,
// so a hundred-byte GIF of 1-pixel frames can claim 1 x 1 and decode to
// 8192 x 8192 a frame. A GIF's screen and frames are therefore read here
// from its blocks (a pass over the bytes that skips the compressed data);
// other formats give their size and number of images through the reader.
//
// A picture whose canvas is over PictureLimits::kMaxPixels is refused. An
// animation over the frame or loop budget is shown as its first frame only:
// for a GIF, the bytes are cut down to that frame. Formats other than GIF
// have one image each here (Qt reads no WebP or TIFF on this system, only
// the still default image of an animated PNG, and does not recognise an
// icon file from its content); one with several is refused rather than
// trusted. A drawing (SVG) is refused: its size says nothing of the pictures
// it holds, each decoded at its own size, nor of the cost of its shapes.

class PictureCheck {
public:
    enum class Outcome {
        Shown,          // as it is: a still, or an animation within budget
        FirstFrameOnly, // an animation over budget, shown still
        NotAPicture,
        TooManyPixels,
        TooManyImages,  // several images in a format other than GIF
        Drawing,        // SVG: what it costs is not in its header
    };

    struct Result {
        Outcome outcome = Outcome::NotAPicture;
        QByteArray format;
        // What every frame decodes at; for a GIF, at most the larger of its
        // screen and its frames' extent.
        QSize canvas;
        // Counted up to one past PictureLimits::kMaxAnimatedFrames.
        int frames = 0;
        bool isShown() const { return outcome == Outcome::Shown || outcome == Outcome::FirstFrameOnly; }
    };

    static Result inspect(const QByteArray& bytes);

    // `bytes` in the form they may be shown in: unchanged, or the first frame
    // alone; empty when the picture is refused.
    static QByteArray shownForm(const QByteArray& bytes);

    // Whether an animation of `frames` frames on `canvas` may move.
    static bool mayAnimate(const QSize& canvas, int frames);
};
