// Private: the drawing context over a painter, and images in the painter's terms.
#pragma once

#include <QImage>
#include <QPainter>

#include "platform/ui/Graphics.h"

namespace ui {

// The context's state beyond the painter's own. Made as Impl{&painter}.
struct GraphicsContext::Impl {
    QPainter* p;
    Color fill = Color::black();
    Color stroke = Color::black();
    double lineWidth = 1;
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::MiterJoin;
    double miterLimit = 10;
    std::vector<double> dashes{}; // points
    double dashPhase = 0;
    Size shadowOffset{};
    double shadowBlur = 0;
    Color shadowColor = Color::clear();
    struct Saved {
        Color fill, stroke;
        double lineWidth;
        Qt::PenCapStyle cap;
        Qt::PenJoinStyle join;
        double miterLimit;
        std::vector<double> dashes;
        double dashPhase;
        Size shadowOffset;
        double shadowBlur;
        Color shadowColor;
    };
    std::vector<Saved> stack{};
};

struct ImageAccess {
    static const QImage& pixels(const Image& image);
    static Image make(const QImage& image, double scale);
};

// The image's pixels (a null image for a null Image), and an Image over pixels.
const QImage& qimageOf(const Image& image);
Image imageFromQImage(const QImage& image, double scale = 1);

} // namespace ui
