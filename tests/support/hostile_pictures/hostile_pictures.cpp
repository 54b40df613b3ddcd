#include "hostile_pictures.h"

#include <QDataStream>
#include <QIODevice>

namespace hostile_pictures {

namespace {

QByteArray bmp(int width, int height, const QByteArray& pixels)
{
    const int headerSize = 14 + 40;
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    s.writeRawData("BM", 2);
    s << quint32(headerSize + pixels.size()) << quint16(0) << quint16(0) << quint32(headerSize);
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

QByteArray paddedTo(QByteArray picture, int size)
{
    if (picture.size() < size)
        picture.append(QByteArray(size - picture.size(), '\0'));
    return picture;
}

} // namespace hostile_pictures
