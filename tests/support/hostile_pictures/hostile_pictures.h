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

} // namespace hostile_pictures
