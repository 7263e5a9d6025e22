#include "whiteboard/canvas/CanvasPainter.h"

#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/Image.h"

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
    for (const auto& e : path.elements()) {
        switch (e.op) {
        case CanvasPath::Op::Move:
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

void CanvasPainter::paint(CanvasModel& model, ui::GraphicsContext& g, const ui::Rect& rect,
                          bool overlayHidden) {
    std::erase_if(pictures_, [](const auto& e) { return e.first.use_count() == 1; });
    g.save();
    g.clearRect(rect);
    const auto& list = model.objects();
    const int n = model.inForce();
    for (int i = 0; i < n; ++i) {
        const CanvasObject& o = list[size_t(i)];
        const PathCell& c = o.cell;
        if (c.isImage()) {
            if (c.isBackGround()) continue;
            if (const ui::Image* image = picture(c.image())) g.drawImage(*image, toUi(c.imageFrame()));
            continue;
        }
        const ui::Color color = toUiColor(c.getPathColor());
        if (c.isText()) {
            g.setBlendMode(ui::BlendMode::Normal);
            g.setFillColor({color.r, color.g, color.b, 1});
            g.setStrokeColor(color);
            const ui::Font font = ui::Font::named(c.textFont() > 0 ? "Courier" : "Arial", c.textSize());
            const ui::Size size = ui::measureText(c.mText(), font);
            g.drawText(c.mText(), {c.textX(), c.textY(), size.width + 10, size.height + 15}, font, color,
                       ui::TextAlignment::Left, true);
            continue;
        }
        g.setBlendMode(c.isClearPath() ? ui::BlendMode::Clear : ui::BlendMode::Normal);
        if (c.mLineMode() == 2) {
            g.setLineWidth(c.getLineWidth() + 2);
            g.setStrokeColor({color.r, color.g, color.b, 0.2});
        } else {
            g.setLineWidth(c.getLineWidth());
            g.setStrokeColor(color);
        }
        g.setLineCap(ui::LineCap::Round);
        if (c.mLineMode() == 1)
            g.setShadow({-2, -2}, 3);
        else
            g.setShadow({0, 0}, 0);
        g.strokePath(toUiPath(o.path));
        if (c.fillMode() >= 1) {
            g.setFillColor({color.r, color.g, color.b, 1});
            const ui::Rect box = toUi(o.path.boundingBox());
            if (c.mode() == kModeRect)
                g.fillRect(box);
            else if (c.mode() == kModeCircle || c.mode() == kModeEllipse)
                g.fillEllipse(box);
        }
    }
    const int mode = model.mPaintMode();
    if (!list.empty() && (mode == kModeSelect || mode == kModeEdit) && model.objectBounds().width != 0) {
        g.setBlendMode(ui::BlendMode::Normal);
        g.setLineWidth(3);
        g.setStrokeColor(ui::Color::green());
        g.setLineCap(ui::LineCap::Round);
        g.strokeRect(toUi(model.objectBounds()));
    }
    // A mark on a page without objects shows as well.
    if (model.flipBlink() == 0 && overlayHidden && model.markRect().width > 0)
        paintMarker(g, model.markRect());
    g.restore();
}

} // namespace zavrel::whiteboard
