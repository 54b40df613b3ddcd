#include "http/picture_check.h"

#include "http/picture_limits.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

namespace {

const char kTrailer = 0x3b;
const char kExtension = 0x21;
const char kImage = 0x2c;
const char kGraphicControl = char(0xf9);
const char kApplication = char(0xff);
const int kHeaderSize = 13;       // signature, screen size, flags, background, aspect
const int kDescriptorSize = 9;    // left, top, width, height, flags
const int kGraphicControlSize = 8; // introducer, label, length, flags, delay, transparency, end

// The blocks of a GIF as the decoder will meet them.
struct GifLayout {
    bool valid = false;
    QSize canvas;
    int frames = 0;
    int tablesEnd = 0;         // end of the header and global colour table
    int firstControl = -1;     // the graphic control block of the first frame
    int firstImage = -1;       // the first frame's descriptor
    int firstImageEnd = -1;    // just past the first frame's data
};

int le16(const QByteArray& b, int at)
{
    return quint8(b.at(at)) | (quint8(b.at(at + 1)) << 8);
}

int colourTableSize(char flags)
{
    return (flags & 0x80) ? 3 << ((flags & 0x07) + 1) : 0;
}

// Past a chain of data sub-blocks (each a length byte, then that many bytes;
// a zero length ends it). The result may lie past the end of `b`.
qint64 skipSubBlocks(const QByteArray& b, qint64 at)
{
    while (at < b.size()) {
        const int length = quint8(b.at(int(at)));
        ++at;
        if (length == 0)
            break;
        at += length;
    }
    return at;
}

// Walks the blocks without decompressing any, up to the trailer, the end of
// the bytes, an unknown block (where the decoder stops too) or one frame past
// the animation cap. A frame cut short still counts: it decodes at the full
// canvas.
GifLayout gifLayout(const QByteArray& b)
{
    GifLayout gif;
    if (b.size() < kHeaderSize || !(b.startsWith("GIF87a") || b.startsWith("GIF89a")))
        return gif;
    int width = le16(b, 6);
    int height = le16(b, 8);
    qint64 at = kHeaderSize + colourTableSize(b.at(10));
    gif.tablesEnd = int(std::min<qint64>(at, b.size()));
    qint64 lastControl = -1;
    while (at < b.size() && gif.frames <= PictureLimits::kMaxAnimatedFrames) {
        const char block = b.at(int(at));
        if (block == kExtension && at + 1 < b.size()) {
            const char label = b.at(int(at) + 1);
            if (label == kGraphicControl)
                lastControl = at;
            at += 2;
            // Qt's decoder reads the first block of these two whatever its
            // length, zero included; a zero length ends the blocks after it.
            if ((label == kGraphicControl || label == kApplication) && at < b.size())
                at += 1 + quint8(b.at(int(at)));
            at = skipSubBlocks(b, at);
        } else if (block == kImage && at + 1 + kDescriptorSize <= b.size()) {
            const int start = int(at);
            // A frame reaching past the screen makes the decoder's canvas no
            // larger, but the bound must hold whatever the decoder does.
            width = std::max(width, le16(b, start + 1) + le16(b, start + 5));
            height = std::max(height, le16(b, start + 3) + le16(b, start + 7));
            at += 1 + kDescriptorSize + colourTableSize(b.at(start + kDescriptorSize));
            at = skipSubBlocks(b, at + 1); // past the LZW code size and the data
            if (++gif.frames == 1) {
                gif.firstImage = start;
                gif.firstImageEnd = int(std::min<qint64>(at, b.size()));
                gif.firstControl = int(lastControl);
            }
        } else {
            break;
        }
    }
    gif.canvas = QSize(width, height);
    gif.valid = true;
    return gif;
}

// The first frame alone: header and global colour table, the frame's
// graphic control (its transparency; no delay, so nothing waits to loop) and
// the frame, then the trailer. Extensions before it, the loop among them,
// are left out.
QByteArray gifFirstFrame(const QByteArray& b, const GifLayout& gif)
{
    QByteArray still = b.left(gif.tablesEnd);
    // Only a control block of the usual form, whose length is its own.
    if (gif.firstControl >= 0 && gif.firstControl + kGraphicControlSize <= b.size()
        && b.at(gif.firstControl + 2) == kGraphicControlSize - 4 && b.at(gif.firstControl + 7) == 0) {

        QByteArray control = b.mid(gif.firstControl, kGraphicControlSize);
        control[4] = 0;
        control[5] = 0;
        still += control;
    }
    still += b.mid(gif.firstImage, gif.firstImageEnd - gif.firstImage);
    still += kTrailer;
    return still;
}

PictureCheck::Outcome outcomeOf(const QSize& canvas, int frames)
{
    if (!PictureLimits::pixelsAllowed(canvas))
        return PictureCheck::Outcome::TooManyPixels;
    return PictureCheck::mayAnimate(canvas, frames) ? PictureCheck::Outcome::Shown
                                                    : PictureCheck::Outcome::FirstFrameOnly;
}

} // namespace

bool PictureCheck::mayAnimate(const QSize& canvas, int frames)
{
    return frames <= 1
        || (frames <= PictureLimits::kMaxAnimatedFrames
            && qint64(canvas.width()) * canvas.height() * frames <= PictureLimits::kMaxAnimatedPixels);
}

PictureCheck::Result PictureCheck::inspect(const QByteArray& bytes)
{
    Result result;
    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead() || reader.format().isEmpty())
        return result;
    result.format = reader.format();
    if (result.format == "svg" || result.format == "svgz") {
        result.outcome = Outcome::Drawing;
        return result;
    }
    if (result.format == "gif") {
        const GifLayout gif = gifLayout(bytes);
        if (!gif.valid || gif.frames == 0)
            return result;
        result.canvas = gif.canvas;
        result.frames = gif.frames;
        result.outcome = outcomeOf(result.canvas, result.frames);
        return result;
    }
    result.canvas = reader.size();
    result.frames = std::max(1, reader.imageCount());
    result.outcome = outcomeOf(result.canvas, result.frames);
    if (result.frames > 1 && result.outcome != Outcome::TooManyPixels)
        result.outcome = Outcome::TooManyImages; // no size of each to trust, no cheaper form
    return result;
}

QByteArray PictureCheck::shownForm(const QByteArray& bytes)
{
    const Result result = inspect(bytes);
    switch (result.outcome) {
    case Outcome::Shown:
        return bytes;
    case Outcome::FirstFrameOnly:
        return gifFirstFrame(bytes, gifLayout(bytes));
    case Outcome::NotAPicture:
    case Outcome::TooManyPixels:
    case Outcome::TooManyImages:
    case Outcome::Drawing:
        break;
    }
    return QByteArray();

}
