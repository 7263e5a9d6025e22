// Private to the engine's image code (and its tests): the pixels behind an NgnImage.
#pragma once

#include <QImage>

#include "engine/services/NgnImage.h"

namespace zavrel::engine {

struct NgnImage::Pixels {
    QImage image;
};

struct NgnImagePrivate {
    // An image of those pixels; a null QImage gives a null image.
    static NgnImage make(const QImage& image, int orientation = 0) {
        NgnImage out;
        if (!image.isNull()) out.mPixels = std::make_shared<const NgnImage::Pixels>(NgnImage::Pixels{image});
        out.mOrientation = orientation;
        return out;
    }
    // The pixels; null for a null image.
    static const QImage* pixels(const NgnImage& image) {
        return image.mPixels ? &image.mPixels->image : nullptr;
    }
};

} // namespace zavrel::engine
