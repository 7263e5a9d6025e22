#include "whiteboard/canvas/CanvasPainter.h"

#include <algorithm>
#include <cstring>
#include <functional>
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

bool outside(const WbRect& b, double reach, const ui::Rect& r) {
    return b.x - reach > r.maxX() || b.y - reach > r.maxY() || b.x + b.width + reach < r.minX() ||
           b.y + b.height + reach < r.minY();
}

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

} // namespace

struct CanvasPainter::Kept {
    std::unique_ptr<ui::ImageContext> layer;
    ui::Size size;
    double scale = 0;
    const CanvasModel* model = nullptr; // whose objects the layer shows
    uint64_t revision = 0;              // the model's edit revision when they were drawn
    int count = 0;                      // how many leading objects are on the layer
    uint64_t fingerprint = 0;           // of those objects, in order
    std::unique_ptr<LazyState> state;   // the layer's graphics state after the last one
};

CanvasPainter::CanvasPainter() = default;
CanvasPainter::~CanvasPainter() = default;

template <class State>
int CanvasPainter::paintObjects(CanvasModel& model, ui::GraphicsContext& g, const ui::Rect& rect,
                                State& state, int from, int to) {
    const auto& list = model.objects();
    int drawn = 0;
    for (int i = from; i < to; ++i) {
        const CanvasObject& o = list[size_t(i)];
        const PathCell& c = o.cell;
        if (c.isImage()) {
            if (c.isBackGround()) continue;
            const ui::Rect frame = toUi(c.imageFrame());
            if (!frame.intersects(rect)) continue;
            state.flush();
            if (const ui::Image* image = picture(c.image())) g.drawImage(*image, frame);
            ++drawn;
            continue;
        }
        const ui::Color color = toUiColor(c.getPathColor());
        if (c.isText()) {
            state.blend(ui::BlendMode::Normal);
            state.fill({color.r, color.g, color.b, 1});
            state.stroke(color);
            state.flush();
            const ui::Font font = ui::Font::named(c.textFont() > 0 ? "Courier" : "Arial", c.textSize());
            const ui::Size size = ui::measureText(c.mText(), font);
            g.drawText(c.mText(), {c.textX(), c.textY(), size.width + 10, size.height + 15}, font, color,
                       ui::TextAlignment::Left, true);
            ++drawn;
            continue;
        }
        state.blend(c.isClearPath() ? ui::BlendMode::Clear : ui::BlendMode::Normal);
        if (c.mLineMode() == 2) {
            state.width(c.getLineWidth() + 2);
            state.stroke({color.r, color.g, color.b, 0.2});
        } else {
            state.width(c.getLineWidth());
            state.stroke(color);
        }
        state.roundCaps();
        state.shadow(c.mLineMode() == 1);
        if (c.fillMode() >= 1) state.fill({color.r, color.g, color.b, 1});
        // Objects away from the rectangle are not drawn: the picture inside it is the same.
        const WbRect b = o.path.boundingBox();
        // Half the stroke, the emboss shadow's offset and blur, a pixel of smoothing.
        const double reach = (c.mLineMode() == 2 ? c.getLineWidth() + 2 : c.getLineWidth()) / 2.0 +
                             (c.mLineMode() == 1 ? 6 : 0) + 1;
        if (outside(b, reach, rect)) continue;
        state.flush();
        g.strokePath(toUiPath(o.path));
        if (c.fillMode() >= 1) {
            const ui::Rect box = toUi(b);
            if (c.mode() == kModeRect)
                g.fillRect(box);
            else if (c.mode() == kModeCircle || c.mode() == kModeEllipse)
                g.fillEllipse(box);
        }
        ++drawn;
    }
    state.flush();
    return drawn;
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
    g.save();
    g.clipToRect(rect);
    g.clearRect(rect);
    LazyState state(g);
    paintObjects(model, g, rect, state, 0, model.inForce());
    paintFrameAndMarker(model, g, overlayHidden);
    g.restore();
}

void CanvasPainter::paintKept(CanvasModel& model, ui::GraphicsContext& g, ui::Size page, const ui::Rect& rect,
                              bool overlayHidden) {
    std::erase_if(pictures_, [](const auto& e) { return e.first.use_count() == 1; });
    if (!kept_) kept_ = std::make_unique<Kept>();
    Kept& k = *kept_;
    if (!k.layer || !(k.size == page) || k.scale != ui::scale()) {
        k.layer = std::make_unique<ui::ImageContext>(page);
        k.size = page;
        k.scale = ui::scale();
        k.state.reset();
    }
    const int n = model.inForce();
    const ui::Rect all{0, 0, page.width, page.height};
    const auto& objects = model.objects();
    // Only objects added at the end since: draw them on. Any other change: the layer anew, unless the
    // objects are those of a layer kept from a page shown before (turning back to it).
    const bool onTop = k.state && k.model == &model && k.revision == model.editRevision() && k.count <= n;
    if (onTop) {
        lastDrawn_ = paintObjects(model, k.layer->context(), all, *k.state, k.count, n);
        for (int i = k.count; i < n; ++i)
            k.fingerprint = mix(k.fingerprint, objectFingerprint(objects[size_t(i)]));
    } else {
        uint64_t fingerprint = 0;
        for (int i = 0; i < n; ++i)
            fingerprint = mix(fingerprint, objectFingerprint(objects[size_t(i)]));
        auto same = std::find_if(earlier_.begin(), earlier_.end(), [&](const std::unique_ptr<Kept>& e) {
            return e->count == n && e->fingerprint == fingerprint && e->size == page && e->scale == k.scale;
        });
        if (same != earlier_.end()) {
            std::swap(kept_, *same);
            lastDrawn_ = 0;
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
                if (!kept_->layer || !(kept_->size == page) || kept_->scale != ui::scale()) {
                    kept_->layer = std::make_unique<ui::ImageContext>(page);
                    kept_->size = page;
                    kept_->scale = ui::scale();
                }
            }
            Kept& fresh = *kept_;
            ui::GraphicsContext& layer = fresh.layer->context();
            layer.clearRect(all);
            fresh.state = std::make_unique<LazyState>(layer);
            lastDrawn_ = paintObjects(model, layer, all, *fresh.state, 0, n);
            fresh.fingerprint = fingerprint;
        }
    }
    Kept& shown = *kept_;
    shown.model = &model;
    shown.revision = model.editRevision();
    shown.count = n;
    g.save();
    g.clipToRect(rect);
    shown.layer->drawInto(g, all);
    shown.state->copyTo(g);
    paintFrameAndMarker(model, g, overlayHidden);
    g.restore();
}

} // namespace zavrel::whiteboard
