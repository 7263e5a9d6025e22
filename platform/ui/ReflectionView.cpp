// The reflection view: its subviews drawn upside down below it, fading out.
#include "platform/ui/ReflectionView.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/ui/GraphicsPrivate.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewPrivate.h"

namespace ui {

// Shows a faded upside-down copy of the other subviews, kept as a picture in an image view that is
// itself a subview. The setters clamp their value and call update(), as does each layout pass.
// update() places the image view at reflectionFrame(), paints the visible subviews into one
// picture, then flips, cuts and fades it.
ReflectionView::ReflectionView() {
    auto r = std::make_shared<ImageView>();
    r->setUserInteractionEnabled(false);
    r->setContentMode(ContentMode::ScaleToFill);
    reflection_ = r;
    addSubview(reflection_);
}

// Delegates first, so reflection_ exists before the frame changes.
ReflectionView::ReflectionView(const Rect& frame) : ReflectionView() {
    setFrame(frame);
}

void ReflectionView::setReflectionAlpha(double a) {
    alpha_ = std::clamp(a, 0.0, 1.0);
    update();
}
void ReflectionView::setReflectionGap(double g) {
    gap_ = std::max(0.0, g);
    update();
}
void ReflectionView::setReflectionScale(double s) {
    scale_ = std::clamp(s, 0.0, 1.0);
    update();
}

// With the default gap and scale, bounds 81 high from y 0 give y 85 and height 41 (40.5 rounded).
Rect ReflectionView::reflectionFrame() const {
    const Rect b = bounds();
    return Rect(b.x(), b.maxY() + gap_, b.width(), std::round(b.height() * scale_));
}

void ReflectionView::layoutSubviews() {
    update();
}

void ReflectionView::update() {
    auto* image = static_cast<ImageView*>(reflection_.get());
    const Rect rf = reflectionFrame();
    // Kept out of any running animation, so the frame matches the new picture at once.
    View::performWithoutAnimation([&] { image->setFrame(rf); });
    const double s = scale();
    const QSize px(int(std::lround(bounds().width() * s)), int(std::lround(bounds().height() * s)));
    const int reflH = int(std::lround(rf.height() * s));
    // Nothing to show: the old picture is cleared rather than left standing.
    if (px.isEmpty() || reflH <= 0 || alpha_ <= 0) return image->setImage({});
    // The subviews as drawn, into one picture of the view's size.
    QImage content(px, QImage::Format_ARGB32_Premultiplied);
    content.fill(Qt::transparent);
    {
        QPainter p(&content);
        for (auto& sub : subviews()) {
            // The reflection is a subview too and must not be drawn into itself.
            if (sub == reflection_ || sub->isHidden()) continue;
            const QImage one = renderView(*sub, s);
            const Rect f = sub->frame();
            p.setOpacity(sub->alpha());
            p.drawImage(QPointF((f.x() - bounds().x()) * s, (f.y() - bounds().y()) * s), one);
        }
    }
    // Its lower part upside down, fading from the reflection's alpha to nothing.
    QImage mirrored = content.mirrored(false, true).copy(0, 0, px.width(), reflH);
    {
        QPainter p(&mirrored);
        // DestinationIn multiplies the picture by the gradient's alpha only, so the black never
        // shows; alpha 0.5 starts the fade at 128 of 255.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(0, 0, 0, reflH);
        fade.setColorAt(0, QColor(0, 0, 0, int(std::lround(alpha_ * 255))));
        fade.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(mirrored.rect(), fade);
    }
    image->setImage(imageFromQImage(mirrored, s));
}

} // namespace ui
