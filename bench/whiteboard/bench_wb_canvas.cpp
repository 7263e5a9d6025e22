// The canvas's redraw of a page of 5,000 strokes (the whole page, the rectangle of one stroke drawn
// afresh, and the rectangle of one new stroke from the kept layer of the page) and the live overlay's
// cost per move on a 2,000-point stroke, each beside QPainter drawing the same paths bare into an
// image of the same size in the same run.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>

#include "platform/ui/Graphics.h"
#include "platform/ui/Ui.h"
#include "whiteboard/canvas/CanvasPainter.h"
#include "whiteboard/canvas/DrawBuffer.h"

using namespace zavrel::whiteboard;

namespace {

constexpr int kStrokes = 5000;

// A linear congruential generator with a fixed start value, so each run, and each row that starts
// one alike, sees the same sequence. The state wraps modulo 2^32, which unsigned arithmetic
// defines.
struct Lcg {
    uint32_t s = 12345;
    double next(double range) {
        s = s * 1664525u + 1013904223u;
        // Uses the upper 24 bits, as the low bits of such a generator repeat soonest. Divided by
        // 2^24 they give a value from 0 up to but not including range: 8388608 with a range of 40
        // gives 20.
        return (s >> 8) * range / double(1u << 24);
    }
};

// Rebuilds the path element by element. How many entries of e.p count depends on the operation:
// one for Move and Line, control point and end for Quad, two control points and end for Cubic.
QPainterPath toQt(const CanvasPath& p) {
    QPainterPath q;
    for (const auto& e : p.elements()) {
        switch (e.op) {
        case CanvasPath::Op::Move:
            q.moveTo(e.p[0].x, e.p[0].y);
            break;
        case CanvasPath::Op::Line:
            q.lineTo(e.p[0].x, e.p[0].y);
            break;
        case CanvasPath::Op::Quad:
            q.quadTo(e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y);
            break;
        case CanvasPath::Op::Cubic:
            q.cubicTo(e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
            break;
        case CanvasPath::Op::Close:
            q.closeSubpath();
            break;
        }
    }
    return q;
}

// A page of 5,000 brush strokes of 12 points each, in many colours.
struct Page {
    CanvasModel model;
    // paths, colors and boxes run in parallel, one entry per model object; bareStrokes reads them
    // with one index.
    std::vector<QPainterPath> paths;
    std::vector<QColor> colors;
    std::vector<QRectF> boxes;
    WbRect lastBox;
    Page() {
        Lcg r;
        for (int i = 0; i < kStrokes; ++i) {
            // The start leaves room for the 40 added per point: 860 + 40 and 710 + 40 keep the
            // stroke within the 900 by 750 image.
            const double x = r.next(860), y = r.next(710);
            std::vector<std::string> xs, ys;
            for (int k = 0; k < 12; ++k) {
                xs.push_back(formatFixed(x + r.next(40), 1));
                ys.push_back(formatFixed(y + r.next(40), 1));
            }
            model.setRemoteColor(WbColor::rgb(r.next(1), r.next(1), r.next(1)));
            model.setLineWidthParty(3);
            model.brushArrayX(xs, ys, 1);
        }
        // The bare rows take their paths from the finished model, so both sides draw the same
        // geometry, and the conversion stays outside the timed loops.
        for (const auto& o : model.objects()) {
            paths.push_back(toQt(o.path));
            const auto& c = o.cell.getPathColor();
            colors.push_back(QColor::fromRgbF(c.red, c.green, c.blue, c.alpha));
            // The path's box ignores the pen, so it grows by 3 on each side; the 3-wide pen
            // reaches 1.5 beyond the path, and antialiasing a little more.
            boxes.push_back(paths.back().boundingRect().adjusted(-3, -3, 3, 3));
        }
        lastBox = model.objects().back().path.boundingBox();
    }
};

// Built on the first call and then shared by several rows, so none may change it. Callers fetch it
// before their loop to keep the building out of the time.
Page& page() {
    static Page p;
    return p;
}

// Adds the margin that lastBox lacks: a box at 100, 200 of 30 by 20 becomes 97, 197 of 36 by 26.
ui::Rect strokeRect() {
    const WbRect b = page().lastBox;
    return {b.x - 3, b.y - 3, b.width + 6, b.height + 6};
}

void BM_CanvasRedrawPage(benchmark::State& state) {
    Page& p = page();
    CanvasPainter painter;
    ui::ImageContext image({900, 750}, 1);
    for (auto _ : state)
        painter.paint(p.model, image.context(), {0, 0, 900, 750}, false);
}
BENCHMARK(BM_CanvasRedrawPage)->Unit(benchmark::kMillisecond);

// Pen width 3 matches the model's setLineWidthParty(3). With a clip, strokes whose box misses it
// are skipped; the rest are drawn whole, so the caller must also set the clip on the painter. Null
// draws all.
void bareStrokes(QPainter& q, const Page& p, const QRectF* clip) {
    QPen pen;
    pen.setWidthF(3);
    pen.setCapStyle(Qt::RoundCap);
    for (size_t i = 0; i < p.paths.size(); ++i) {
        if (clip && !clip->intersects(p.boxes[i])) continue;
        pen.setColor(p.colors[i]);
        q.setPen(pen);
        q.drawPath(p.paths[i]);
    }
}

void BM_BareQPainterPage(benchmark::State& state) {
    Page& p = page();
    QImage image(900, 750, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter q(&image);
        q.setRenderHint(QPainter::Antialiasing);
        bareStrokes(q, p, nullptr);
    }
}
BENCHMARK(BM_BareQPainterPage)->Unit(benchmark::kMillisecond);

void BM_CanvasRedrawOneStrokeRect(benchmark::State& state) {
    Page& p = page();
    CanvasPainter painter;
    ui::ImageContext image({900, 750}, 1);
    const ui::Rect r = strokeRect();
    for (auto _ : state)
        painter.paint(p.model, image.context(), r, false);
}
BENCHMARK(BM_CanvasRedrawOneStrokeRect)->Unit(benchmark::kMicrosecond);

void BM_BareQPainterOneStrokeRect(benchmark::State& state) {
    Page& p = page();
    QImage image(900, 750, QImage::Format_ARGB32_Premultiplied);
    const ui::Rect r0 = strokeRect();
    const QRectF r(r0.origin.x, r0.origin.y, r0.size.width, r0.size.height);
    for (auto _ : state) {
        QPainter q(&image);
        q.setRenderHint(QPainter::Antialiasing);
        q.setClipRect(r);
        // Source-over with a transparent colour would change nothing, so the rectangle is erased
        // in Clear mode; otherwise the antialiased edges would grow denser with every iteration.
        // Source-over must be back before the strokes, which would erase too.
        q.setCompositionMode(QPainter::CompositionMode_Clear);
        q.fillRect(r, Qt::transparent);
        q.setCompositionMode(QPainter::CompositionMode_SourceOver);
        bareStrokes(q, p, &r);
    }
}
BENCHMARK(BM_BareQPainterOneStrokeRect)->Unit(benchmark::kMicrosecond);

// A new stroke arriving on a full page, as the canvas view redraws it: the stroke's rectangle from the
// layer of the page kept between redraws (only the new stroke is drawn onto it), then that rectangle
// drawn over the screen's image. Reference BareQPainterOneNewStroke: QPainter drawing the same stroke
// into a kept image of the page and that image's rectangle onto the screen's image.
struct NewStrokes {
    // A start value other than the page's, so the new strokes do not retrace its first ones. Both
    // new-stroke rows begin here and draw the same strokes.
    Lcg r{777};
    std::vector<std::string> xs, ys;
    WbRect box;
    void next() {
        const double x = r.next(860), y = r.next(710);
        xs.clear();
        ys.clear();
        // Beyond any coordinate used here, so the first point replaces all four bounds.
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (int k = 0; k < 12; ++k) {
            const double px = x + r.next(40), py = y + r.next(40);
            xs.push_back(formatFixed(px, 1));
            ys.push_back(formatFixed(py, 1));
            x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
        }
        // A margin of 8 on each side for the pen and the rounding of the strings to one decimal: x
        // from 100 to 130 gives 92 and a width of 46.
        box = {x0 - 8, y0 - 8, x1 - x0 + 16, y1 - y0 + 16};
    }
};

void BM_CanvasRedrawOneNewStrokeKept(benchmark::State& state) {
    Page p; // a page of its own: this one grows
    CanvasPainter painter;
    ui::ImageContext screen({900, 750}, 1);
    // Paints the full page once before timing, so that the loop finds the layer already there.
    painter.paintKept(p.model, screen.context(), {900, 750}, {0, 0, 900, 750}, false);
    NewStrokes n;
    for (auto _ : state) {
        n.next();
        p.model.setRemoteColor(WbColor::rgb(0.2, 0.3, 0.8));
        p.model.setLineWidthParty(3);
        p.model.brushArrayX(n.xs, n.ys, 1);
        painter.paintKept(p.model, screen.context(), {900, 750},
                          {n.box.x, n.box.y, n.box.width, n.box.height}, false);
        // Guards what the row claims to measure: any count but one drawn object means the kept
        // layer did not serve, and the row is marked as failed.
        if (painter.lastDrawnObjects() != 1) state.SkipWithError("the layer was repainted whole");
    }
}
// A fixed count, because every iteration adds a stroke: the page grows by 300 at most, whatever
// the machine's speed.
BENCHMARK(BM_CanvasRedrawOneNewStrokeKept)->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_BareQPainterOneNewStroke(benchmark::State& state) {
    Page& p = page();
    QImage kept(900, 750, QImage::Format_ARGB32_Premultiplied),
        screen(900, 750, QImage::Format_ARGB32_Premultiplied);
    kept.fill(Qt::transparent);
    screen.fill(Qt::transparent);
    {
        QPainter q(&kept);
        q.setRenderHint(QPainter::Antialiasing);
        bareStrokes(q, p, nullptr);
    }
    NewStrokes n;
    QPen pen(QColor::fromRgbF(0.2, 0.3, 0.8));
    pen.setWidthF(3);
    pen.setCapStyle(Qt::RoundCap);
    for (auto _ : state) {
        n.next();
        // Parses the same one-decimal strings the canvas row passes to brushArrayX, inside the
        // timed loop as there, so that both pay for getting from text to path.
        CanvasPath path = canvas_geometry::freeHandPath([&] {
            std::vector<WbPoint> pts;
            for (size_t k = 0; k < n.xs.size(); ++k)
                pts.push_back({std::stod(n.xs[k]), std::stod(n.ys[k])});
            return pts;
        }());
        const QRectF box(n.box.x, n.box.y, n.box.width, n.box.height);
        {
            // The block ends this painter before kept serves as the source of drawImage below.
            QPainter q(&kept);
            q.setRenderHint(QPainter::Antialiasing);
            q.setPen(pen);
            q.drawPath(toQt(path));
        }
        QPainter s(&screen);
        // The whole image is passed to drawImage; the clip limits the copy to the stroke's
        // rectangle.
        s.setClipRect(box);
        s.drawImage(QRectF(0, 0, 900, 750), kept);
    }
}
BENCHMARK(BM_BareQPainterOneNewStroke)->Unit(benchmark::kMicrosecond)->Iterations(300);

// A hand's next sample: a few points on from the last, kept on the page.
WbPoint walk(WbPoint p, Lcg& r) {
    // Each axis moves by -6 up to just under 6.
    WbPoint n{p.x + r.next(12) - 6, p.y + r.next(12) - 6};
    // An axis that would leave its range keeps its old value while the other still moves: from x =
    // 848 a step of 5 would reach 853, so x stays 848. A walk begun inside therefore stays inside.
    if (n.x < 50 || n.x > 850) n.x = p.x;
    if (n.y < 50 || n.y > 700) n.y = p.y;
    return n;
}

// The overlay on a stroke of 2,000 points: one more move and the redraw it asks for.
void BM_OverlayMoveOn2000PointStroke(benchmark::State& state) {
    auto overlay = std::make_shared<DrawBuffer>(ui::Rect(0, 0, 900, 750));
    overlay->setMPaintMode(kModeBrush);
    Lcg r;
    WbPoint prev{450, 375};
    overlay->began(prev, prev);
    // Brings the stroke to its 2,000 points before timing. Each move passes the new point and the
    // one before it, so prev must follow at.
    for (int i = 0; i < 2000; ++i) {
        const WbPoint at = walk(prev, r);
        overlay->moved(at, prev);
        prev = at;
    }
    ui::ImageContext image({900, 750}, 1);
    for (auto _ : state) {
        const WbPoint at = walk(prev, r);
        overlay->moved(at, prev);
        prev = at;
        overlay->drawInto(image.context());
    }
}
// Each iteration lengthens the stroke, so the count is fixed: it goes from 2,000 moves to 2,200.
BENCHMARK(BM_OverlayMoveOn2000PointStroke)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_BareQPainter2000PointStroke(benchmark::State& state) {
    Lcg r;
    QPainterPath path;
    WbPoint p1{450, 375}, p2 = p1;
    // 2,100 is the middle of the 2,000 to 2,200 moves the overlay row passes through.
    for (int i = 0; i < 2100; ++i) {
        const WbPoint at = walk(p1, r);
        // Each piece runs from the midpoint of the last two points to the midpoint of the newest
        // two, with the point between as control, so neighbours meet smoothly. At first p2 equals
        // p1 and the curve starts on the point itself: with a next point of 454, 373 it runs from
        // 450, 375 to 452, 374.
        path.moveTo((p1.x + p2.x) / 2, (p1.y + p2.y) / 2);
        path.quadTo(p1.x, p1.y, (at.x + p1.x) / 2, (at.y + p1.y) / 2);
        p2 = p1;
        p1 = at;
    }
    QImage image(900, 750, QImage::Format_ARGB32_Premultiplied);
    QPen pen(Qt::red);
    pen.setWidthF(3);
    pen.setCapStyle(Qt::RoundCap);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter q(&image);
        q.setRenderHint(QPainter::Antialiasing);
        q.setPen(pen);
        q.drawPath(path);
    }
}
BENCHMARK(BM_BareQPainter2000PointStroke)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform when constructed. The 0 keeps a
    // value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ui::setTestMode(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
