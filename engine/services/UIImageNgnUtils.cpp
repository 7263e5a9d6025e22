/*
 * Works out the target size from the stored width and height, scales if that differs, then turns
 * or mirrors the pixels by orientation and wraps them as a new image. Scaling before turning gives
 * the same limit, since a quarter turn only swaps the sides.
 */
#include "engine/services/UIImageNgnUtils.h"

#include "engine/services/NgnImage_p.h"

#include <QImage>
#include <QTransform>

#include <stdexcept>

namespace zavrel::engine {

NgnImage UIImageNgnUtils::rotateImage(const NgnImage& image, int quality) {
    if (image.isNull()) return {};
    const int orientation = image.orientation();
    if (orientation < 0 || orientation > 7) throw std::logic_error("Invalid image orientation");
    const int w = image.width(), h = image.height();
    int W = w, H = h;
    const int limit = quality == 1 ? 1280 : quality == 2 ? 640 : 0;
    if (limit) {
        if (w > limit && w > h) {
            W = limit;
            // Computed in double and cut to whole pixels: 4000 x 3000 at quality 1 becomes 1280 x
            // 960.
            H = int(double(h) * limit / w);
        } else if (w < h && h > limit) {
            H = limit;
            W = int(double(w) * limit / h);
        }
    }
    QImage pixels = *NgnImagePrivate::pixels(image);
    if (W != w || H != h) pixels = pixels.scaled(W, H, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The bitmap as stored, turned into the upright picture the orientation describes.
    switch (orientation) {
    case 1:
        pixels = pixels.transformed(QTransform().rotate(180));
        break;
    case 2:
        // QTransform turns clockwise, so 270 is a quarter turn to the left.
        pixels = pixels.transformed(QTransform().rotate(270));
        break;
    case 3:
        pixels = pixels.transformed(QTransform().rotate(90));
        break;
    case 4:
        pixels = pixels.mirrored(true, false);
        break;
    case 5:
        pixels = pixels.mirrored(false, true);
        break;
    case 6:
        // The turn must come before the mirroring: in the other order the result would be that of
        // case 7.
        pixels = pixels.transformed(QTransform().rotate(90)).mirrored(true, false);
        break;
    case 7:
        pixels = pixels.transformed(QTransform().rotate(90)).mirrored(false, true);
        break;
    default:
        break;
    }
    // The pixels are upright now; keeping the old orientation would have them turned a second
    // time.
    return NgnImagePrivate::make(pixels, 0);
}

} // namespace zavrel::engine
