// Private: pictures of a drawing kept between frames, one per painter transform.
#pragma once

#include <QImage>
#include <QPainter>
#include <QTransform>
#include <cstdint>
#include <functional>

namespace ui {

// A drawing that looks the same when moved by whole device pixels is kept as a picture per transform
// (less its whole-pixel translation), for the two painters a frame may see: the window's and a render
// of it. Pictures are made in the target's own pixels, so a painter on a high-density image gets
// them pixel for pixel, not stretched.
class KeptPictures {
public:
    // Makes the picture at a transform to device pixels; `corner` gets its device position.
    using Make = std::function<QImage(const QTransform& toDevice, QPainter::RenderHints, QPoint* corner)>;
    // The first draw at a transform only notes it when `eager` is false: the caller draws directly,
    // and a picture is made when the same transform comes again.
    explicit KeptPictures(bool eager) : eager_(eager) {}

    // Draws the kept picture at the painter's transform, faded by `opacity`, making it first when
    // needed. False when the caller should draw directly (noted only, or nothing could be made).
    bool draw(QPainter& p, double opacity, const Make& make);
    void invalidate();

private:
    struct Kept {
        QImage image;
        QPoint corner; // less the whole-pixel translation
        QTransform transform;
        QPainter::RenderHints hints;
        bool seen = false;
        uint64_t stamp = 0;
    };
    bool eager_;
    Kept kept_[2];
    uint64_t clock_ = 0;
};

} // namespace ui
