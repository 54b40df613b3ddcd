#pragma once

#include <QByteArray>

namespace hostile_pictures {

// A 54-byte BMP whose header claims `width` x `height` pixels of 24 bits,
// with no pixel data: decoding it would ask for width * height * 4 bytes.
QByteArray bmpHeaderClaiming(int width, int height);

// A valid 2 x 2 BMP.
QByteArray tinyBmp();

// `picture` followed by zero bytes up to `size` bytes in all; its header
// still reads as a picture.
QByteArray paddedTo(QByteArray picture, int size);

// A GIF of `frames` frames of one pixel each on a logical screen (canvas) of
// `width` x `height`: a hundred bytes or so, while every frame decodes at
// the full canvas. With a small canvas it is an ordinary animation.
QByteArray animatedGif(int width, int height, int frames);

// An icon whose directory claims a 1 x 1 picture while the PNG it holds
// claims `width` x `height` (header only, no pixel data).
QByteArray icoWithPngClaiming(int width, int height);

// A 10 x 10 SVG drawing `picture` (any format) from a data address inside
// it: the picture decodes at its own size, whatever the SVG's claims.
QByteArray svgDrawing(const QByteArray& picture);

} // namespace hostile_pictures

