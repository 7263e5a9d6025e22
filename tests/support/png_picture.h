// PNG pictures of one colour, made in memory for tests that send or show pictures.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <string>

namespace zavrel::test {

// The PNG file's bytes of a picture of `size` filled with `colour` (with its alpha).
inline std::string pngPicture(QSize size, QColor colour) {
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png.toStdString();
}

} // namespace zavrel::test
