#include "engine/services/NgnImage.h"

#include <QImage>
#include <QSaveFile>
#include <QString>

#include <cmath>

namespace zavrel::engine {

NgnImage::NgnImage(const QImage& image, int orientation)
    : mImage(image.isNull() ? nullptr : std::make_shared<const QImage>(image)), mOrientation(orientation) {}

NgnImage NgnImage::fromFile(const std::string& path) {
    QImage image;
    if (!image.load(QString::fromStdString(path))) return {};
    return NgnImage(image);
}

NgnImage NgnImage::fromData(const std::vector<uint8_t>& bytes) {
    QImage image;
    if (bytes.empty() || !image.loadFromData(bytes.data(), int(bytes.size()))) return {};
    return NgnImage(image);
}

int NgnImage::width() const { return mImage ? mImage->width() : 0; }
int NgnImage::height() const { return mImage ? mImage->height() : 0; }

bool NgnImage::writePng(const std::string& path) const {
    if (!mImage) return false;
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (!mImage->save(&file, "PNG")) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

NgnImage NgnImage::scaledToHeight(int height) const {
    if (!mImage || height <= 0) return {};
    const int width = int(double(mImage->width()) * height / mImage->height());
    QImage scaled = mImage->scaled(std::max(width, 1), height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return NgnImage(scaled, mOrientation);
}

} // namespace zavrel::engine
