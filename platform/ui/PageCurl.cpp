// The curl is drawn as a fold: a straight line moves from the bottom-right corner across the page;
// beyond it the page is lifted off (what lies under shows), and the lifted part lies folded back
// over the page, its back showing as a pale mirror image of the front.
#include "platform/ui/PageCurl.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ui {

namespace {

// Which way the fold moves: from the corner up and to the left, shallower than the diagonal.
const Point kFoldDirection = [] {
    const double x = -1, y = -0.45, len = std::hypot(x, y);
    return Point{x / len, y / len};
}();

double along(Point p, Point corner) {
    return (p.x - corner.x) * kFoldDirection.x + (p.y - corner.y) * kFoldDirection.y;
}

// The part of the rectangle on one side of the fold (at distance s from the corner): beyond it
// (lifted) or before it (still flat).
std::vector<Point> sideOfFold(const Rect& r, Point corner, double s, bool lifted) {
    const std::vector<Point> box = {
        {r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.maxX(), r.maxY()}, {r.minX(), r.maxY()}};
    auto inside = [&](Point p) { return lifted ? along(p, corner) < s : along(p, corner) >= s; };
    std::vector<Point> out;
    for (size_t i = 0; i < box.size(); ++i) {
        const Point a = box[i], b = box[(i + 1) % box.size()];
        if (inside(a)) out.push_back(a);
        const double da = along(a, corner) - s, db = along(b, corner) - s;
        if ((da < 0) != (db < 0) && da != db) {
            const double t = da / (da - db);
            out.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
        }
    }
    return out;
}

// The mirror across the fold.
AffineTransform foldMirror(Point corner, double s) {
    const Point n = kFoldDirection;
    const double k = corner.x * n.x + corner.y * n.y + s;
    return {1 - 2 * n.x * n.x, -2 * n.x * n.y, -2 * n.x * n.y, 1 - 2 * n.y * n.y, 2 * k * n.x, 2 * k * n.y};
}

Path polygon(const std::vector<Point>& pts) {
    Path p;
    for (size_t i = 0; i < pts.size(); ++i)
        i == 0 ? p.moveTo(pts[i]) : p.lineTo(pts[i]);
    if (!pts.empty()) p.closeSubpath();
    return p;
}

Image snapshotOf(View& view) {
    ImageContext picture(view.bounds().size);
    view.drawHierarchy(picture.context());
    return picture.image();
}

} // namespace

PageCurlView::PageCurlView(const Rect& frame, Image page, Image under)
    : View(frame), page_(std::move(page)), under_(std::move(under)) {
    setBackgroundColor(Color::clear());
    setClipsToBounds(true);
}

void PageCurlView::setProgress(double progress) {
    progress = std::clamp(progress, 0.0, 1.0);
    animateValue(0, progress_, progress, [this](double v) {
        progress_ = v;
        setNeedsDisplay();
    });
}

void PageCurlView::drawRect(GraphicsContext& gc, const Rect&) {
    const Rect b({}, bounds().size);
    const Point corner{b.maxX(), b.maxY()};
    // Far enough that at 1 the folded part has left the page too.
    const double travel = along({b.minX(), b.minY()}, corner);
    const double s = progress_ * travel;
    gc.drawImage(under_, b);
    const auto flat = sideOfFold(b, corner, s, false);
    if (flat.size() >= 3) {
        gc.save();
        gc.clipToPath(polygon(flat));
        gc.drawImage(page_, b);
        gc.restore();
    }
    if (s <= 0 || progress_ >= 1) return;
    const auto lifted = sideOfFold(b, corner, s, true);
    if (lifted.size() < 3) return;
    const AffineTransform mirror = foldMirror(corner, s);
    std::vector<Point> flap;
    for (Point p : lifted)
        flap.push_back(
            {mirror.a * p.x + mirror.c * p.y + mirror.tx, mirror.b * p.x + mirror.d * p.y + mirror.ty});
    const Path flapPath = polygon(flap);
    // The flap casts a soft shadow on the page and shows the page's back.
    gc.save();
    gc.setShadow({-2, -2}, 8, Color(0, 0, 0, 0.45));
    gc.setFillColor(Color(0.96, 0.96, 0.96, 1));
    gc.fillPath(flapPath);
    gc.restore();
    gc.save();
    gc.clipToPath(flapPath);
    gc.concat(mirror);
    gc.setAlpha(0.25);
    gc.drawImage(page_, b);
    gc.restore();
}

void pageCurlTransition(const std::shared_ptr<View>& from, const std::shared_ptr<View>& to,
                        PageCurlDirection direction, double duration, std::function<void()> completion) {
    View* parent = from ? from->superview() : nullptr;
    if (!parent || !to) {
        if (completion) completion();
        return;
    }
    const Rect frame = from->frame();
    to->setFrame(frame);
    to->layoutIfNeeded();
    const bool up = direction == PageCurlDirection::Up;
    Image fromPicture = snapshotOf(*from), toPicture = snapshotOf(*to);
    auto curl =
        std::make_shared<PageCurlView>(frame, up ? fromPicture : toPicture, up ? toPicture : fromPicture);
    curl->setProgress(up ? 0 : 1);
    parent->insertSubviewAbove(curl, from.get());
    from->removeFromSuperview();
    View::animate(
        duration, [&] { curl->setProgress(up ? 1 : 0); },
        [curl, to, completion = std::move(completion)](bool) {
            if (View* p = curl->superview()) p->insertSubviewAbove(to, curl.get());
            curl->removeFromSuperview();
            if (completion) completion();
        },
        {AnimationCurve::EaseInOut});
}

} // namespace ui
