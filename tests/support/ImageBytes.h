// Encoded image files made in memory for tests of reference images and media.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QDataStream>

namespace orvane::testing {

// A `width` x `height` image of one colour, encoded in `format` ("png", "jpg", "bmp").
inline QByteArray encodedImage(int width, int height, const char* format, QColor colour = Qt::darkGreen)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A PNG file of only its header: the size an image reader reports without any pixel data to decode,
// so that size limits can be checked without the memory of such an image.
inline QByteArray headerOnlyPng(quint32 width, quint32 height)
{
    QByteArray file("\x89PNG\r\n\x1a\n", 8);
    QDataStream out(&file, QIODevice::WriteOnly | QIODevice::Append); // big-endian, as PNG wants
    const auto chunk = [&out](const char* type, const QByteArray& data) {
        const QByteArray typed = QByteArray(type) + data;
        quint32 crc = 0xFFFFFFFFu;
        for (const char byte : typed) {
            crc ^= quint8(byte);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        out << quint32(data.size());
        out.writeRawData(typed.constData(), int(typed.size()));
        out << (crc ^ 0xFFFFFFFFu);
    };
    QByteArray header;
    QDataStream fields(&header, QIODevice::WriteOnly);
    fields << width << height << quint8(8) << quint8(6) << quint8(0) << quint8(0) << quint8(0); // 8-bit RGBA
    chunk("IHDR", header);
    chunk("IDAT", {});
    chunk("IEND", {});
    return file;
}

// `stored` as a JPEG whose Exif block asks readers to turn it upright with the TIFF `orientation`
// (6: a quarter turn clockwise), as cameras write photographs taken on their side.
inline QByteArray jpegWithOrientation(const QImage& stored, quint16 orientation)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    stored.save(&buffer, "jpg", 95);
    QByteArray exif("\xFF\xE1", 2);
    QDataStream out(&exif, QIODevice::WriteOnly | QIODevice::Append); // big-endian, "MM" below
    out << quint16(34);                                               // segment length
    out.writeRawData("Exif\0\0MM\0*", 10);                            // TIFF header, byte order and magic
    out << quint32(8) << quint16(1);                                  // first directory, one entry
    out << quint16(0x0112) << quint16(3) << quint32(1) << orientation << quint16(0) << quint32(0);
    // After the JFIF segment when there is one, as cameras place it.
    qsizetype at = 2;
    if (jpeg.size() > 6 && quint8(jpeg.at(2)) == 0xFF && quint8(jpeg.at(3)) == 0xE0)
        at = 4 + ((quint8(jpeg.at(4)) << 8) | quint8(jpeg.at(5)));
    return jpeg.insert(at, exif);
}

} // namespace orvane::testing
