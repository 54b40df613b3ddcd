#pragma once

#include <QSize>
#include <QtGlobal>

// The limits every picture of the chat stays within, whether it is sent
// from this machine or shown from the network: the file or download size,
// the canvas every frame decodes at, and how much an animation may decode
// in one loop (checked from the picture's structure, before any decoding;
// see PictureCheck).
struct PictureLimits {
    static constexpr qint64 kMaxBytes = 5 * 1024 * 1024;
    // The canvas: one decoded frame, 64 MiB at four bytes a pixel.
    static constexpr qint64 kMaxPixels = 4096LL * 4096LL;
    // An animation moves only within both of these; past them only its
    // first frame is shown. Frames are not kept once shown, so memory stays
    // at a canvas or two; what the budget bounds is the decoding of a loop:
    // four canvases at the cap (a 480 x 480 sticker of 290 frames, a
    // 1024 x 1024 one of 64), a few tenths of a second of work.
    static constexpr int kMaxAnimatedFrames = 500;
    static constexpr qint64 kMaxAnimatedPixels = 4 * kMaxPixels;
    // How long a download may go without progress before it is given up.
    static constexpr int kLoadTimeoutMs = 15000;

    static bool pixelsAllowed(const QSize& size)
    {
        return size.isValid() && !size.isEmpty()
            && static_cast<qint64>(size.width()) * size.height() <= kMaxPixels;
    }
};
