#include "whiteboard/canvas/CanvasPainter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Ui.h"

namespace zavrel::whiteboard {

ui::Color toUiColor(const WbColor& c) {
    switch (c.space) {
    case WbColorSpace::Rgb:
        return {c.red, c.green, c.blue, c.alpha};
    case WbColorSpace::Grey:
        return {c.white, c.white, c.white, c.alpha};
    default:
        return {0, 0, 0, c.alpha};
    }
}

static ui::Rect toUi(const WbRect& r) {
    return {r.x, r.y, r.width, r.height};
}

ui::Path toUiPath(const CanvasPath& path) {
    ui::Path out;
    auto pt = [](WbPoint p) { return ui::Point{p.x, p.y}; };
    // A free-hand stroke is a chain of curves, each a piece of its own starting where the last ended:
    // drawn as one piece, the same round-capped ink is outlined once instead of once per curve.
    const CanvasPath::Element* last = nullptr;
    for (const auto& e : path.elements()) {
        const CanvasPath::Element* previous = last;
        last = &e;
        switch (e.op) {
        case CanvasPath::Op::Move:
            if (previous && previous->op == CanvasPath::Op::Quad && previous->p[1].x == e.p[0].x &&
                previous->p[1].y == e.p[0].y)
                break;
            out.moveTo(pt(e.p[0]));
            break;
        case CanvasPath::Op::Line:
            out.lineTo(pt(e.p[0]));
            break;
        case CanvasPath::Op::Quad:
            out.quadTo(pt(e.p[0]), pt(e.p[1]));
            break;
        case CanvasPath::Op::Cubic:
            out.curveTo(pt(e.p[0]), pt(e.p[1]), pt(e.p[2]));
            break;
        case CanvasPath::Op::Close:
            out.closeSubpath();
            break;
        }
    }
    return out;
}

const ui::Image* CanvasPainter::picture(const std::shared_ptr<const WbPicture>& p) {
    if (!p) return nullptr;
    auto it = pictures_.find(p);
    if (it == pictures_.end()) {
        ui::Image image = !p->bytes.empty()
                              ? ui::Image::fromData(std::vector<uint8_t>(p->bytes.begin(), p->bytes.end()))
                              : ui::Image::fromFile(p->file);
        it = pictures_.emplace(p, std::move(image)).first;
    }
    return it->second.isNull() ? nullptr : &it->second;
}

void paintMarker(ui::GraphicsContext& g, const WbRect& mark) {
    if (mark.width == 2.0) {
        g.setFillColor(ui::Color(1, 0, 0, 1));
        g.fillEllipse({mark.x, mark.y, 10, 10});
        return;
    }
    g.setBlendMode(ui::BlendMode::Normal);
    g.setLineWidth(3);
    g.setStrokeColor(ui::Color::red());
    g.setLineCap(ui::LineCap::Round);
    g.setShadow({-2, -2}, 3);
    g.strokeRect(toUi(mark));
}

namespace {

// The graphics state the objects ask for, handed to the context only before something is drawn: an
// object outside the redrawn rectangle still sets the state the next object inherits, without the
// cost of telling the painter.
class LazyState {
public:
    explicit LazyState(ui::GraphicsContext& g) : g_(g) {}
    void blend(ui::BlendMode m) { want_.blend = m, set_ |= kBlend; }
    void width(double w) { want_.width = w, set_ |= kWidth; }
    void stroke(ui::Color c) { want_.stroke = c, set_ |= kStroke; }
    void fill(ui::Color c) { want_.fill = c, set_ |= kFill; }
    void roundCaps() { set_ |= kCap; }
    void shadow(bool on) { want_.shadow = on, set_ |= kShadow; }
    void flush() {
        auto changed = [&](unsigned bit, bool differs) {
            return (set_ & bit) && (!(sent_ & bit) || differs);
        };
        if (changed(kBlend, want_.blend != have_.blend)) g_.setBlendMode(want_.blend);
        if (changed(kWidth, want_.width != have_.width)) g_.setLineWidth(want_.width);
        if (changed(kStroke, !(want_.stroke == have_.stroke))) g_.setStrokeColor(want_.stroke);
        if (changed(kFill, !(want_.fill == have_.fill))) g_.setFillColor(want_.fill);
        if (changed(kCap, false)) g_.setLineCap(ui::LineCap::Round);
        if (changed(kShadow, want_.shadow != have_.shadow)) {
            if (want_.shadow)
                g_.setShadow({-2, -2}, 3);
            else
                g_.setShadow({0, 0}, 0);
        }
        sent_ |= set_;
        have_ = want_;
    }
    // Gives another context the state this one has sent (what is drawn after the objects there runs
    // on with it, as it would here).
    void copyTo(ui::GraphicsContext& other) const {
        if (sent_ & kBlend) other.setBlendMode(have_.blend);
        if (sent_ & kWidth) other.setLineWidth(have_.width);
        if (sent_ & kStroke) other.setStrokeColor(have_.stroke);
        if (sent_ & kFill) other.setFillColor(have_.fill);
        if (sent_ & kCap) other.setLineCap(ui::LineCap::Round);
        if (sent_ & kShadow) {
            if (have_.shadow)
                other.setShadow({-2, -2}, 3);
            else
                other.setShadow({0, 0}, 0);
        }
    }

private:
    enum : unsigned { kBlend = 1, kWidth = 2, kStroke = 4, kFill = 8, kCap = 16, kShadow = 32 };
    struct State {
        ui::BlendMode blend = ui::BlendMode::Normal;
        double width = 1;
        ui::Color stroke, fill;
        bool shadow = false;
    };
    ui::GraphicsContext& g_;
    State want_, have_;
    unsigned set_ = 0, sent_ = 0;
};

} // namespace

namespace {

uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}
uint64_t bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
uint64_t colourBits(const WbColor& c) {
    uint64_t h = uint64_t(c.space);
    for (double v : {double(c.red), double(c.green), double(c.blue), double(c.white), double(c.alpha)})
        h = mix(h, bits(v));
    return h;
}

// What one object looks like on the page: everything the painter reads of it.
uint64_t objectFingerprint(const CanvasObject& o) {
    const PathCell& c = o.cell;
    uint64_t h = mix(uint64_t(c.isImage()) | uint64_t(c.isBackGround()) << 1 | uint64_t(c.isText()) << 2 |
                         uint64_t(c.isClearPath()) << 3,
                     colourBits(c.getPathColor()));
    for (int v : {c.mLineMode(), c.mode(), c.fillMode(), c.textFont()})
        h = mix(h, uint64_t(uint32_t(v)));
    for (double v : {double(c.getLineWidth()), double(c.textX()), double(c.textY()), double(c.textSize()),
                     c.imageFrame().x, c.imageFrame().y, c.imageFrame().width, c.imageFrame().height})
        h = mix(h, bits(v));
    h = mix(h, std::hash<std::string>()(c.mText()));
    h = mix(h, uint64_t(reinterpret_cast<uintptr_t>(c.image().get())));
    for (const auto& e : o.path.elements()) {
        h = mix(h, uint64_t(e.op));
        for (const WbPoint& p : e.p)
            h = mix(mix(h, bits(p.x)), bits(p.y));
    }
    return h;
}

// The state an object draws with but does not set itself: a picture takes the blend mode and shadow
// of the stroke before it, a text its shadow.
struct Inherited {
    bool clear = false;
    bool shadow = false;
};

// How far the context's shadow reaches past what casts it: its offset of 2 points and its blur of 3,
// three box passes of ceil(1.5 pixels a point) each way.
double shadowReach() {
    const double s = ui::scale() > 0 ? ui::scale() : 1;
    return 2 + 3 * std::ceil(3 * s / 2) / s;
}

ui::Font textFont(const PathCell& c) {
    return ui::Font::named(c.textFont() > 0 ? "Courier" : "Arial", c.textSize());
}

ui::Rect textFrame(const PathCell& c, const ui::Font& font) {
    const ui::Size size = ui::measureText(c.mText(), font);
    return {c.textX(), c.textY(), size.width + 10, size.height + 15};
}

ui::Rect outBy(const ui::Rect& r, double reach) {
    return {r.minX() - reach, r.minY() - reach, r.size.width + 2 * reach, r.size.height + 2 * reach};
}

// The rectangle grown to whole pixels of the layer.
ui::Rect onPixels(const ui::Rect& r) {
    const double s = ui::scale() > 0 ? ui::scale() : 1;
    const double x0 = std::floor(r.minX() * s) / s, y0 = std::floor(r.minY() * s) / s;
    const double x1 = std::ceil(r.maxX() * s) / s, y1 = std::ceil(r.maxY() * s) / s;
    return {x0, y0, x1 - x0, y1 - y0};
}

ui::Rect unite(const ui::Rect& a, const ui::Rect& b) {
    const double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
    return {x0, y0, std::max(a.maxX(), b.maxX()) - x0, std::max(a.maxY(), b.maxY()) - y0};
}

double area(const ui::Rect& r) {
    return std::max(0.0, r.size.width) * std::max(0.0, r.size.height);
}

// The state a layer starts from, whatever was drawn on it before.
void startState(ui::GraphicsContext& g) {
    g.setBlendMode(ui::BlendMode::Normal);
    g.clearShadow();
}

} // namespace

// One object as it went onto a layer: how it looks there and where its ink can reach.
struct DrawnObject {
    uint64_t look = 0; // its fingerprint with the state it inherits
    ui::Rect ink;      // out by half the stroke (a mitred corner's included), shadow and smoothing
    bool shows = false;
    bool operator==(const DrawnObject& o) const { return look == o.look; }
};

namespace {

using Drawn = DrawnObject;

// The objects [from, to) as they will be drawn, the inherited state running on from `running`.
void describe(const std::vector<CanvasObject>& list, int from, int to, Inherited& running,
              std::vector<Drawn>& out) {
    constexpr double kSmoothing = 1;
    for (int i = from; i < to; ++i) {
        const CanvasObject& o = list[size_t(i)];
        const PathCell& c = o.cell;
        Drawn d;
        d.look = objectFingerprint(o);
        if (c.isImage()) {
            d.shows = !c.isBackGround();
            if (d.shows) {
                d.look = mix(d.look, uint64_t(running.clear) | uint64_t(running.shadow) << 1);
                d.ink = outBy(toUi(c.imageFrame()), (running.shadow ? shadowReach() : 0) + kSmoothing);
            }
        } else if (c.isText()) {
            d.shows = true;
            d.look = mix(d.look, uint64_t(running.shadow));
            d.ink = outBy(textFrame(c, textFont(c)), (running.shadow ? shadowReach() : 0) + kSmoothing);
            running.clear = false;
        } else {
            d.shows = true;
            running.clear = c.isClearPath();
            running.shadow = c.mLineMode() == 1 && !running.clear;
            // Half the stroke, half as much again for a mitred right-angled corner.
            const double width =
                c.mLineMode() == 2 && !running.clear ? c.getLineWidth() + 2 : c.getLineWidth();
            d.ink = outBy(toUi(o.path.boundingBox()),
                          width * 0.75 + (running.shadow ? shadowReach() : 0) + kSmoothing);
        }
        if (d.shows) d.ink = onPixels(d.ink);
        out.push_back(d);
    }
}

// The rectangles that differ between two descriptions of a page: the ink of the objects between the
// leading and trailing runs alike, the old ones and the new, merged where they overlap. Nothing when
// most objects differ or the rectangles cover most of the page (a whole repaint is as cheap then).
std::optional<std::vector<ui::Rect>>
differingRects(const std::vector<Drawn>& was, const std::vector<Drawn>& now, ui::Size page, size_t* changed) {
    size_t head = 0;
    while (head < was.size() && head < now.size() && was[head] == now[head])
        ++head;
    size_t tail = 0;
    while (tail < was.size() - head && tail < now.size() - head &&
           was[was.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    *changed = (was.size() - head - tail) + (now.size() - head - tail);
    if (*changed * 2 > std::max(was.size(), now.size())) return std::nullopt;
    std::vector<ui::Rect> rects;
    auto add = [&](const std::vector<Drawn>& list) {
        for (size_t i = head; i < list.size() - tail; ++i)
            if (list[i].shows) rects.push_back(list[i].ink);
    };
    add(was);
    add(now);
    // Overlapping rectangles become one, until none overlap.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t a = 0; a < rects.size() && !merged; ++a)
            for (size_t b = a + 1; b < rects.size() && !merged; ++b)
                if (rects[a].intersects(rects[b])) {
                    rects[a] = unite(rects[a], rects[b]);
                    rects.erase(rects.begin() + long(b));
                    merged = true;
                }
    }
    double covered = 0;
    const ui::Rect all{0, 0, page.width, page.height};
    for (const ui::Rect& r : rects)
        covered += area(r.intersection(all));
    if (covered * 2 > area(all)) return std::nullopt;
    return rects;
}

} // namespace

struct CanvasPainter::Kept {
    std::unique_ptr<ui::ImageContext> layer;
    ui::Size size;
    double scale = 0;
    const CanvasModel* model = nullptr; // whose objects the layer shows
    uint64_t revision = 0;              // the model's edit revision when they were drawn
    std::vector<Drawn> drawn;           // the leading objects on the layer, in order
    Inherited running;                  // the inherited state after them
    std::unique_ptr<LazyState> state;   // the layer's graphics state after the last one

    bool fits(ui::Size page) const { return layer && size == page && scale == ui::scale(); }
    void fit(ui::Size page) {
        if (fits(page)) return;
        layer = std::make_unique<ui::ImageContext>(page);
        size = page;
        scale = ui::scale();
        state.reset();
        drawn.clear();
    }
};

CanvasPainter::CanvasPainter() = default;
CanvasPainter::~CanvasPainter() = default;

template <class State>
int CanvasPainter::paintObjects(CanvasModel& model, ui::GraphicsContext& g, const ui::Rect& rect,
                                State& state, int from, int to, const std::vector<DrawnObject>& drawn) {
    const auto& list = model.objects();
    int count = 0;
    for (int i = from; i < to; ++i) {
        const CanvasObject& o = list[size_t(i)];
        const PathCell& c = o.cell;
        const Drawn& d = drawn[size_t(i)];
        if (c.isImage()) {
            // Objects away from the rectangle are not drawn: the picture inside it is the same.
            if (!d.shows || !d.ink.intersects(rect)) continue;
            state.flush();
            if (const ui::Image* image = picture(c.image())) g.drawImage(*image, toUi(c.imageFrame()));
            ++count;
            continue;
        }
        const ui::Color color = toUiColor(c.getPathColor());
        if (c.isText()) {
            state.blend(ui::BlendMode::Normal);
            state.fill({color.r, color.g, color.b, 1});
            state.stroke(color);
            if (!d.ink.intersects(rect)) continue;
            state.flush();
            const ui::Font font = textFont(c);
            g.drawText(c.mText(), textFrame(c, font), font, color, ui::TextAlignment::Left, true);
            ++count;
            continue;
        }
        state.blend(c.isClearPath() ? ui::BlendMode::Clear : ui::BlendMode::Normal);
        // A wipe has no style: a shadow or a faint edge would clear beyond its band.
        if (c.mLineMode() == 2 && !c.isClearPath()) {
            state.width(c.getLineWidth() + 2);
            state.stroke({color.r, color.g, color.b, 0.2});
        } else {
            state.width(c.getLineWidth());
            state.stroke(color);
        }
        state.roundCaps();
        state.shadow(c.mLineMode() == 1 && !c.isClearPath());
        if (c.fillMode() >= 1) state.fill({color.r, color.g, color.b, 1});
        if (!d.ink.intersects(rect)) continue;
        state.flush();
        g.strokePath(toUiPath(o.path));
        if (c.fillMode() >= 1) {
            const ui::Rect box = toUi(o.path.boundingBox());
            if (c.mode() == kModeRect)
                g.fillRect(box);
            else if (c.mode() == kModeCircle || c.mode() == kModeEllipse)
                g.fillEllipse(box);
        }
        ++count;
    }
    state.flush();
    return count;
}

void CanvasPainter::paintFrameAndMarker(CanvasModel& model, ui::GraphicsContext& g, bool overlayHidden) {
    const int mode = model.mPaintMode();
    if (!model.objects().empty() && (mode == kModeSelect || mode == kModeEdit) &&
        model.objectBounds().width != 0) {
        g.setBlendMode(ui::BlendMode::Normal);
        g.setLineWidth(3);
        g.setStrokeColor(ui::Color::green());
        g.setLineCap(ui::LineCap::Round);
        g.strokeRect(toUi(model.objectBounds()));
    }
    // A mark on a page without objects shows as well.
    if (model.flipBlink() == 0 && overlayHidden && model.markRect().width > 0)
        paintMarker(g, model.markRect());
}

void CanvasPainter::paint(CanvasModel& model, ui::GraphicsContext& g, const ui::Rect& rect,
                          bool overlayHidden) {
    std::erase_if(pictures_, [](const auto& e) { return e.first.use_count() == 1; });
    const int n = model.inForce();
    std::vector<Drawn> drawn;
    Inherited running;
    describe(model.objects(), 0, n, running, drawn);
    g.save();
    g.clipToRect(rect);
    g.clearRect(rect);
    LazyState state(g);
    paintObjects(model, g, rect, state, 0, n, drawn);
    paintFrameAndMarker(model, g, overlayHidden);
    g.restore();
}

void CanvasPainter::repaintRects(Kept& k, CanvasModel& model, const std::vector<ui::Rect>& rects, int n,
                                 const std::vector<DrawnObject>& drawn) {
    ui::GraphicsContext& layer = k.layer->context();
    lastDrawn_ = 0;
    for (const ui::Rect& r : rects) {
        layer.save();
        layer.clipToRect(r);
        layer.clearRect(r);
        startState(layer);
        // Every object is walked: those outside the rectangle still hand their state on.
        k.state = std::make_unique<LazyState>(layer);
        lastDrawn_ += paintObjects(model, layer, r, *k.state, 0, n, drawn);
        layer.restore();
    }
    // The clip and state were undone with the rectangle: the state after the last object again.
    startState(layer);
    k.state->copyTo(layer);
}

void CanvasPainter::paintKept(CanvasModel& model, ui::GraphicsContext& g, ui::Size page, const ui::Rect& rect,
                              bool overlayHidden) {
    std::erase_if(pictures_, [](const auto& e) { return e.first.use_count() == 1; });
    if (!kept_) kept_ = std::make_unique<Kept>();
    kept_->fit(page);
    const int n = model.inForce();
    const ui::Rect all{0, 0, page.width, page.height};
    const auto& objects = model.objects();
    lastRects_.clear();
    Kept& k = *kept_;
    const bool onTop =
        k.state && k.model == &model && k.revision == model.editRevision() && int(k.drawn.size()) <= n;
    if (onTop) {
        // Only objects added at the end since: draw them on.
        const int from = int(k.drawn.size());
        describe(objects, from, n, k.running, k.drawn);
        lastDrawn_ = paintObjects(model, k.layer->context(), all, *k.state, from, n, k.drawn);
    } else {
        std::vector<Drawn> now;
        Inherited running;
        describe(objects, 0, n, running, now);
        // The kept layer closest to the objects in force, the one shown first among equals.
        std::unique_ptr<Kept>* best = nullptr;
        std::optional<std::vector<ui::Rect>> rects;
        size_t fewest = SIZE_MAX;
        auto consider = [&](std::unique_ptr<Kept>& candidate) {
            if (!candidate->state || !candidate->fits(page)) return;
            size_t changed = 0;
            auto r = differingRects(candidate->drawn, now, page, &changed);
            if (r && changed < fewest) fewest = changed, best = &candidate, rects = std::move(r);
        };
        consider(kept_);
        for (auto& e : earlier_)
            consider(e);
        if (best) {
            // A page turned to shows its own layer; the one shown so far is kept in its place.
            if (best != &kept_) std::swap(kept_, *best);
            lastRects_ = *rects;
            if (rects->empty())
                lastDrawn_ = 0;
            else
                repaintRects(*kept_, model, *rects, n, now);
        } else {
            // The layer shown so far is kept for a return to its page; the oldest kept one is reused.
            if (k.state) {
                earlier_.insert(earlier_.begin(), std::move(kept_));
                if (earlier_.size() > kEarlierLayers) {
                    kept_ = std::move(earlier_.back());
                    earlier_.pop_back();
                } else {
                    kept_ = std::make_unique<Kept>();
                }
                kept_->fit(page);
            }
            ui::GraphicsContext& layer = kept_->layer->context();
            layer.clearRect(all);
            startState(layer);
            kept_->state = std::make_unique<LazyState>(layer);
            lastDrawn_ = paintObjects(model, layer, all, *kept_->state, 0, n, now);
        }
        kept_->drawn = std::move(now);
        kept_->running = running;
    }
    Kept& shown = *kept_;
    shown.model = &model;
    shown.revision = model.editRevision();
    g.save();
    g.clipToRect(rect);
    shown.layer->drawInto(g, all);
    shown.state->copyTo(g);
    paintFrameAndMarker(model, g, overlayHidden);
    g.restore();
}

} // namespace zavrel::whiteboard
