// Encoded image files made in memory for tests of reference images and media.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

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

} // namespace orvane::testing
