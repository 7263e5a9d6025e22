#include "engine/services/NgnImage.h"
#include "engine/services/NgnImage_p.h"

#include <QImage>
#include <QSaveFile>
#include <QString>

#include <cmath>

namespace zavrel::engine {

NgnImage NgnImage::fromFile(const std::string& path) {
    QImage image;
    if (!image.load(QString::fromStdString(path))) return {};
    return NgnImagePrivate::make(image);
}

NgnImage NgnImage::fromData(const std::vector<uint8_t>& bytes) {
    QImage image;
    if (bytes.empty() || !image.loadFromData(bytes.data(), int(bytes.size()))) return {};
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
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

NgnImage NgnImage::scaledToHeight(int height) const {
    if (!mPixels || height <= 0) return {};
    const QImage& image = mPixels->image;
    const int width = int(double(image.width()) * height / image.height());
    QImage scaled = image.scaled(std::max(width, 1), height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return NgnImagePrivate::make(scaled, mOrientation);
}

} // namespace zavrel::engine
