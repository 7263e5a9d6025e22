/*
 * Decodes images from files or memory, scales them and writes them as PNG, using Qt. Decoded
 * pixels are shared and constant, so scaling builds a new image and leaves the source as it was.
 */
#include "engine/services/NgnImage.h"
#include "engine/services/NgnImage_p.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QString>

#include <cmath>

namespace zavrel::engine {

// A camera's EXIF orientation is applied as the picture is read: the pixels are upright, and the
// image's own orientation stays Up.
NgnImage NgnImage::fromFile(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) return {};
    return NgnImagePrivate::make(image);
}

NgnImage NgnImage::fromData(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return {};
    // Wraps the caller's bytes without copying them; they need to live only until the read below
    // has finished decoding.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) return {};
    return NgnImagePrivate::make(image);
}

int NgnImage::width() const {
    return mPixels ? mPixels->image.width() : 0;
}
int NgnImage::height() const {
    return mPixels ? mPixels->image.height() : 0;
}

bool NgnImage::writePng(const std::string& path) const {
    if (!mPixels) return false;
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (!mPixels->image.save(&file, "PNG")) {
        // Drops the partial output, so a file already at that path stays untouched; only commit()
        // replaces it.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

NgnImage NgnImage::scaledToHeight(int height) const {
    if (!mPixels || height <= 0) return {};
    const QImage& image = mPixels->image;
    // 4000x3000 scaled to height 300 gives width 400. A very narrow picture can truncate to 0, as
    // 10x2000 does at height 100, hence the minimum of 1 below.
    const int width = int(double(image.width()) * height / image.height());
    QImage scaled = image.scaled(std::max(width, 1), height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return NgnImagePrivate::make(scaled, mOrientation);
}

} // namespace zavrel::engine
