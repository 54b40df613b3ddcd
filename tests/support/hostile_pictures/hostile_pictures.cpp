/*
 * Builds picture files in memory with QDataStream, with no files or decoder involved. The BMP
 * helper writes the 14-byte file header and 40-byte info header in little-endian order, and two
 * public functions build on it. The GIF, ICO and SVG builders write their formats' framing
 * directly.
 */
#include "hostile_pictures.h"

#include <QDataStream>
#include <QIODevice>

namespace hostile_pictures {

namespace {

QByteArray bmp(int width, int height, const QByteArray& pixels)
{
    // The file header and the info header together come to 54 bytes, which is also the offset
    // where pixel data starts.
    const int headerSize = 14 + 40;
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    s.writeRawData("BM", 2);
    // File size, two reserved fields, then the pixel offset. With no pixels the file is exactly 54
    // bytes long.
    s << quint32(headerSize + pixels.size()) << quint16(0) << quint16(0) << quint32(headerSize);
    // Planes 1, 24 bits per pixel and no compression. The image size field is the real pixel byte
    // count, not width times height, so a claimed size can far exceed the data.
    s << quint32(40) << qint32(width) << qint32(height) << quint16(1) << quint16(24) << quint32(0)
      << quint32(pixels.size()) << qint32(2835) << qint32(2835) << quint32(0) << quint32(0);
    s.writeRawData(pixels.constData(), pixels.size());
    return out;
}

} // namespace

QByteArray bmpHeaderClaiming(int width, int height)
{
    return bmp(width, height, QByteArray());
}

QByteArray tinyBmp()
{
    // Rows of 2 pixels (6 bytes) padded to 8 bytes.
    return bmp(2, 2, QByteArray(16, '\x7f'));
}

// Pads only and never truncates, so a picture already at or above `size` comes back unchanged.
QByteArray paddedTo(QByteArray picture, int size)
{
    if (picture.size() < size)
        picture.append(QByteArray(size - picture.size(), '\0'));
    return picture;
}

QByteArray animatedGif(int width, int height, int frames)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    s.writeRawData("GIF89a", 6);
    // Logical screen with a global table of two colours: black, white.
    s << quint16(width) << quint16(height) << quint8(0x80) << quint8(0) << quint8(0);
    s << quint8(0) << quint8(0) << quint8(0) << quint8(0xff) << quint8(0xff) << quint8(0xff);
    // Loop for ever.
    s.writeRawData("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (int frame = 0; frame < frames; ++frame) {
        // A tenth of a second each, then one pixel at a place of its own.
        s.writeRawData("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8);
        // Image descriptor: one pixel at x = frame % width. For example, width 4 and frame 5 put
        // the pixel at x 1.
        s << quint8(0x2c) << quint16(frame % width) << quint16(0) << quint16(1) << quint16(1) << quint8(0);
        // LZW, minimum code size 2: clear, index 0, end.
        s.writeRawData("\x02\x02\x44\x01\x00", 5);
    }
    // GIF trailer, ending the stream after the last frame.
    s << quint8(0x3b);
    return out;
}

QByteArray icoWithPngClaiming(int width, int height)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QDataStream p(&png, QIODevice::Append);
    // PNG stores its fields big-endian, while the ICO wrapper below is little-endian.
    p.setByteOrder(QDataStream::BigEndian);
    p << quint32(13);
    p.writeRawData("IHDR", 4);
    p << quint32(width) << quint32(height) << quint8(8) << quint8(6) << quint8(0) << quint8(0) << quint8(0);
    p << quint32(0); // checksum, not checked before the size is read
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    // Icon header: reserved 0, type 1, and one image.
    s << quint16(0) << quint16(1) << quint16(1);
    // The directory entry claims 1 x 1. Its data offset is 22, which is the 6-byte header plus
    // this one 16-byte entry, so the PNG follows immediately.
    s << quint8(1) << quint8(1) << quint8(0) << quint8(0) << quint16(1) << quint16(32) << quint32(png.size())
      << quint32(6 + 16);
    s.writeRawData(png.constData(), png.size());
    return out;
}

QByteArray svgDrawing(const QByteArray& picture)
{
    // The data URL always says image/bmp, whatever `picture` really holds.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10\" "
           "height=\"10\"><image width=\"10\" height=\"10\" xlink:href=\"data:image/bmp;base64,"
        + picture.toBase64() + "\"/></svg>";
}

} // namespace hostile_pictures

