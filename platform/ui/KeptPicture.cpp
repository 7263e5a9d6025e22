// Pictures of drawings kept between frames.
#include <cmath>

#include "platform/ui/KeptPicturePrivate.h"

namespace ui {

bool KeptPictures::draw(QPainter& p, double opacity, const Make& make) {
    const QTransform world = p.worldTransform();
    const QTransform device = p.deviceTransform();
    const QPoint whole(int(std::floor(device.dx())), int(std::floor(device.dy())));
    const QTransform rest = device * QTransform::fromTranslate(-whole.x(), -whole.y());
    Kept* kept = nullptr;
    for (Kept& k : kept_)
        if (k.seen && k.transform == rest && k.hints == p.renderHints()) kept = &k;
    if (!kept) {
        // The slot used longest ago.
        kept = kept_[0].stamp <= kept_[1].stamp ? &kept_[0] : &kept_[1];
        kept->image = QImage();
        kept->transform = rest;
        kept->hints = p.renderHints();
        kept->seen = true;
        if (!eager_) {
            kept->stamp = ++clock_;
            return false;
        }
    }
    kept->stamp = ++clock_;
    if (kept->image.isNull()) {
        QPoint corner;
        kept->image = make(device, p.renderHints(), &corner);
        kept->corner = corner - whole;
        // Nothing to draw is drawn at once; a picture that could not be made is drawn directly.
        if (kept->image.isNull()) return eager_;
    }
    p.save();
    // The world times the density's scale is the identity: the picture lands pixel for pixel.
    p.setWorldTransform(device == world ? QTransform() : device.inverted() * world);
    p.setOpacity(p.opacity() * opacity);
    p.drawImage(whole + kept->corner, kept->image);
    p.restore();
    return true;
}

void KeptPictures::invalidate() {
    for (Kept& k : kept_) {
        k.image = QImage();
        k.seen = false;
    }
}

} // namespace ui
