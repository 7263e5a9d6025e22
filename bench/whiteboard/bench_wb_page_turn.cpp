// A page turn: a received "navi" read, the page left saved into its record, the new page's 500 objects
// and its cached PDF page image taken into the page view, and the page view drawn (900 x 750 at scale
// 1, the pixels taken out). Beside it, in the same run, the same picture made bare with QImage and
// QPainter from the same PNG and the same strokes, the pixels taken out alike.
//
// Two cases. Turning between two pages seen before and unchanged since: the page view shows each
// page's kept layer over its decoded page image; the bare reference keeps the decoded image and each
// page's strokes drawn once into an image of their own, and draws the two. Turning to a page one object
// of which changed colour while away: the page view clears and draws again only the changed object's
// rectangle of the page's kept layer. Two references for it: the same partial work done bare (each
// page's strokes kept in an image, the rectangle of the changed path cleared and every path reaching
// it drawn again, clipped to it), and every stroke drawn again over the kept decoded image.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/ui/Ui.h"
#include "whiteboard/command/FileUtils.h"
#include "whiteboard/command/WbCommand.h"
#include "whiteboard/screens/WbPageController.h"

using namespace zavrel::whiteboard;

namespace {

constexpr int kObjects = 500;

struct Lcg {
    uint32_t s = 4242;
    double next(double range) {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) * range / double(1u << 24);
    }
};

// 500 brush strokes of 12 points in many colours, as the canvas stores them; and as bare paths, drawn
// as the canvas's free-hand outline means them: from midpoint to midpoint, curving through each point.
struct Objects {
    std::vector<CanvasObject> stored;
    std::vector<QPainterPath> paths;
    std::vector<QColor> colours;
    explicit Objects(uint32_t seed) {
        CanvasModel model;
        Lcg rng;
        rng.s = seed;
        for (int i = 0; i < kObjects; ++i) {
            const double x = rng.next(820), y = rng.next(680);
            std::vector<std::string> xs, ys;
            std::vector<QPointF> points;
            for (int k = 0; k < 12; ++k) {
                // The point list keeps one decimal: the bare paths take the same numbers.
                const std::string px = formatFixed(x + rng.next(80), 1),
                                  py = formatFixed(y + rng.next(70), 1);
                xs.push_back(px);
                ys.push_back(py);
                points.emplace_back(std::stod(px), std::stod(py));
            }
            QPainterPath path;
            path.moveTo((points[0] + points[1]) / 2);
            for (size_t k = 2; k < points.size(); ++k)
                path.quadTo(points[k - 1], (points[k - 1] + points[k]) / 2);
            const int rgb = int(rng.next(0xFFFFFF));
            model.setRemoteColor(FileUtils::getColorFromHex(rgb));
            model.setLineWidthParty(3);
            model.brushArrayX(xs, ys, 1);
            paths.push_back(path);
            colours.push_back(QColor::fromRgb(QRgb(rgb)));
        }
        stored = model.objects();
    }
};

std::string preparePageImages() {
    const std::string home =
        std::filesystem::temp_directory_path() / ("zavrel-bench-" + std::to_string(getpid()));
    setenv("ZAVREL_HOME", home.c_str(), 1);
    std::filesystem::create_directories(FileUtils::whiteboardDirectory());
    QImage page(1300, 840, QImage::Format_ARGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    p.fillRect(QRect(120, 80, 1060, 160), QColor(30, 120, 220));
    p.setPen(QPen(Qt::black, 8));
    for (int l = 0; l < 8; ++l)
        p.drawLine(120, 320 + l * 60, 1180 - (l % 3) * 200, 320 + l * 60);
    p.end();
    for (int k : {0, 1})
        page.save(QString::fromStdString(FileUtils::pageImagePath("d9", k)), "PNG");
    return FileUtils::pageImagePath("d9", 0);
}

// The two pages' strokes.
const Objects& objects(int page) {
    static const Objects o[2] = {Objects(4242), Objects(777)};
    return o[page];
}

// The page view with the PDF document "d9" of two pages, each with its own 500 objects.
struct PageTurn {
    std::shared_ptr<UIFGView> pad = std::make_shared<UIFGView>();
    WbPageController pages{*pad, [](const std::string&, std::string&) { return false; }};
    PageTurn() {
        preparePageImages();
        WbDocInfo info;
        info.baseId = "base";
        info.basePageCount = 1;
        info.pdfs.push_back({"d9", 2, "Slides", "no files"});
        info.currentDocument = "base";
        info.currentPage = 1;
        pages.handleChatMessageReceivedDocInfo(info);
        for (int k : {0, 1})
            pages.documents().document(1)->page(k)->mTrackPath = objects(k).stored;
        // The cached images were discarded with the document information: written again.
        preparePageImages();
    }
    // A received navi to page `page` (from 0), read and shown, the page view drawn.
    bool turn(benchmark::State& state, int page) {
        static const std::string navi[] = {"frame>5>bob>3>navi>d9>1>10>\x04",
                                           "frame>5>bob>3>navi>d9>2>10>\x04"};
        const WbPiece piece = parsePiece(navi[page], 1);
        const auto& n = std::get<WbNavigation>(piece.command);
        pages.processNavigationPage(n.at.document, n.at.page, n.drawIndex);
        ui::SnapshotPixels px = ui::snapshotPixels(*pad, 1);
        benchmark::DoNotOptimize(px.bgra.data());
        if (pad->getTrackCount() != kObjects || pad->bgImage().isNull()) {
            state.SkipWithError("page not shown");
            return false;
        }
        return true;
    }
};

void BM_PageTurnFromNavi(benchmark::State& state) {
    PageTurn t;
    int turn = 0;
    for (auto _ : state)
        if (!t.turn(state, turn++ % 2)) break;
}
BENCHMARK(BM_PageTurnFromNavi)->Unit(benchmark::kMillisecond);

// The same strokes drawn bare into an image of the page's size.
QImage strokesLayer(const Objects& o) {
    QImage layer(900, 750, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    for (size_t i = 0; i < o.paths.size(); ++i) {
        p.setPen(QPen(o.colours[i], 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(o.paths[i]);
    }
    return layer;
}

void takePixels(const QImage& canvas) {
    std::vector<uint8_t> bytes(canvas.constBits(), canvas.constBits() + canvas.sizeInBytes());
    benchmark::DoNotOptimize(bytes.data());
}

void BM_BareQImageQPainterPage(benchmark::State& state) {
    const QImage background(QString::fromStdString(preparePageImages()));
    const QImage layers[2] = {strokesLayer(objects(0)), strokesLayer(objects(1))};
    int turn = 0;
    for (auto _ : state) {
        QImage canvas(900, 750, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        // Stretched smoothly, as the page view draws it.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, 0, 900, 750), background);
        p.drawImage(0, 0, layers[turn++ % 2]);
        p.end();
        takePixels(canvas);
    }
}
BENCHMARK(BM_BareQImageQPainterPage)->Unit(benchmark::kMillisecond);

// The page turned to got a new colour for one of its objects while away.
void BM_PageTurnToAChangedPage(benchmark::State& state) {
    PageTurn t;
    int turn = 0;
    for (auto _ : state) {
        const int page = turn % 2;
        state.PauseTiming();
        CanvasObject& changed =
            t.pages.documents().document(1)->page(page)->mTrackPath[size_t(turn / 2 % kObjects)];
        changed.cell.setPathColor(FileUtils::getColorFromHex(0x102030 + turn));
        state.ResumeTiming();
        if (!t.turn(state, page)) break;
        if (turn > 1 && t.pad->mainPad().painter().lastRedrawnRects().empty()) {
            state.SkipWithError("the changed page was painted whole");
            break;
        }
        ++turn;
    }
}
BENCHMARK(BM_PageTurnToAChangedPage)->Unit(benchmark::kMillisecond);

// The same partial work bare: each page's strokes kept in an image; the turn clears the changed path's
// rectangle there (pen and smoothing included, on whole pixels) and draws every path reaching it again,
// clipped to it, then draws the page image and the strokes.
void BM_BareQImageQPainterChangedRegion(benchmark::State& state) {
    const QImage background(QString::fromStdString(preparePageImages()));
    QImage layers[2] = {strokesLayer(objects(0)), strokesLayer(objects(1))};
    std::vector<QColor> colours[2] = {objects(0).colours, objects(1).colours};
    const double reach = 3 / 2.0 + 1;
    std::vector<QRectF> bounds[2];
    for (int k : {0, 1})
        for (const QPainterPath& path : objects(k).paths)
            bounds[k].push_back(path.boundingRect().adjusted(-reach, -reach, reach, reach));
    int turn = 0;
    for (auto _ : state) {
        const int page = turn % 2;
        const size_t changed = size_t(turn / 2 % kObjects);
        colours[page][changed] = QColor::fromRgb(QRgb(0x102030 + turn));
        ++turn;
        const Objects& o = objects(page);
        const QRect dirty = bounds[page][changed].toAlignedRect();
        {
            QPainter p(&layers[page]);
            p.setClipRect(dirty);
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.fillRect(dirty, Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            p.setRenderHint(QPainter::Antialiasing);
            for (size_t i = 0; i < o.paths.size(); ++i) {
                if (!bounds[page][i].intersects(dirty)) continue;
                p.setPen(QPen(colours[page][i], 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.drawPath(o.paths[i]);
            }
        }
        QImage canvas(900, 750, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, 0, 900, 750), background);
        p.drawImage(0, 0, layers[page]);
        p.end();
        takePixels(canvas);
    }
}
BENCHMARK(BM_BareQImageQPainterChangedRegion)->Unit(benchmark::kMillisecond);

void BM_BareQImageQPainterChangedPage(benchmark::State& state) {
    const QImage background(QString::fromStdString(preparePageImages()));
    int turn = 0;
    for (auto _ : state) {
        const Objects& o = objects(turn++ % 2);
        QImage canvas(900, 750, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, 0, 900, 750), background);
        for (size_t i = 0; i < o.paths.size(); ++i) {
            p.setPen(QPen(o.colours[i], 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(o.paths[i]);
        }
        p.end();
        takePixels(canvas);
    }
}
BENCHMARK(BM_BareQImageQPainterChangedPage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ui::setTestMode(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
