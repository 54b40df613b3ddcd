// Pictures from members and pages, as the bytes a download or a file gives:
// PictureCheck's verdict and the form it shows them in, then decoded frame by
// frame as the window would. The check is its own oracle: whatever it lets
// through decodes within the canvas and frames it stated, an animation within
// the budget, and a picture cut down to its first frame has one frame only.
#include "fuzz_support.h"

#include "http/picture_check.h"
#include "http/picture_limits.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const PictureCheck::Result& check, int frames, const QImage& frame)
{
    // On standard output: the fuzz script closes the harness's standard error.
    std::printf("picture check broken: %s (format %s, canvas %dx%d, %d frames stated, %d decoded, frame %dx%d)\n",
                what, check.format.constData(), check.canvas.width(), check.canvas.height(), check.frames, frames,
                frame.width(), frame.height());
    std::fflush(stdout);

    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureGuiApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const PictureCheck::Result first = PictureCheck::inspect(input);
    const QByteArray shown = PictureCheck::shownForm(input);
    if (shown.isEmpty() == first.isShown())
        fail("shown form and verdict disagree", first, 0, QImage());
    if (shown.isEmpty())
        return 0;
    // The form shown needs no further cut.
    const PictureCheck::Result check = PictureCheck::inspect(shown);
    if (check.outcome != PictureCheck::Outcome::Shown)
        fail("the shown form is not shown as it is", check, 0, QImage());
    if (first.outcome == PictureCheck::Outcome::FirstFrameOnly && check.frames != 1)
        fail("a first frame alone has several", check, 0, QImage());
    if (!PictureLimits::pixelsAllowed(check.canvas) || !PictureCheck::mayAnimate(check.canvas, check.frames))
        fail("shown over the budget", check, 0, QImage());

    QBuffer device;
    device.setData(shown);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    const qint64 canvasPixels = qint64(check.canvas.width()) * check.canvas.height();
    int frames = 0;
    QImage frame;
    // One read past what was stated: a frame more is a finding.
    while (frames <= check.frames && reader.read(&frame)) {
        ++frames;
        if (qint64(frame.width()) * frame.height() > canvasPixels)
            fail("a frame decodes larger than the canvas", check, frames, frame);
    }
    if (frames > check.frames)
        fail("more frames decode than were counted", check, frames, frame);
    return 0;
}
