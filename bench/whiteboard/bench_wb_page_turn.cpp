// A page turn: a received "navi" read, the page left saved into its record, the new page's 500 objects
// and its cached PDF page image taken into the page view, and the page view drawn (900 x 750 at scale
// 1, the pixels taken out). Beside it, in the same run, the same PNG loaded and drawn with the same
// 500 paths bare with QImage and QPainter, the pixels taken out alike.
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

// 500 brush strokes of 12 points in many colours, as the canvas stores them and as bare paths.
struct Objects {
    std::vector<CanvasObject> stored;
    std::vector<QPainterPath> paths;
    std::vector<QColor> colours;
    Objects() {
        CanvasModel model;
        Lcg rng;
        for (int i = 0; i < kObjects; ++i) {
            const double x = rng.next(820), y = rng.next(680);
            std::vector<std::string> xs, ys;
            QPainterPath path;
            for (int k = 0; k < 12; ++k) {
                const double px = x + rng.next(80), py = y + rng.next(70);
                xs.push_back(formatFixed(px, 1));
                ys.push_back(formatFixed(py, 1));
                if (k == 0)
                    path.moveTo(px, py);
                else
                    path.lineTo(px, py);
            }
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

const Objects& objects() {
    static Objects o;
    return o;
}

void BM_PageTurnFromNavi(benchmark::State& state) {
    preparePageImages();
    auto pad = std::make_shared<UIFGView>();
    WbPageController pages(*pad, [](const std::string&, std::string&) { return false; });
    WbDocInfo info;
    info.baseId = "base";
    info.basePageCount = 1;
    info.pdfs.push_back({"d9", 2, "Slides", "no files"});
    info.currentDocument = "base";
    info.currentPage = 1;
    pages.handleChatMessageReceivedDocInfo(info);
    for (int k : {0, 1})
        pages.documents().document(1)->page(k)->mTrackPath = objects().stored;
    // The cached images were discarded with the document information: written again.
    preparePageImages();
    const std::string navi[] = {"frame>5>bob>3>navi>d9>1>10>\x04", "frame>5>bob>3>navi>d9>2>10>\x04"};
    int turn = 0;
    for (auto _ : state) {
        const WbPiece piece = parsePiece(navi[turn++ % 2], 1);
        const auto& n = std::get<WbNavigation>(piece.command);
        pages.processNavigationPage(n.at.document, n.at.page, n.drawIndex);
        ui::SnapshotPixels px = ui::snapshotPixels(*pad, 1);
        benchmark::DoNotOptimize(px.bgra.data());
        if (pad->getTrackCount() != kObjects || pad->bgImage().isNull())
            state.SkipWithError("page not shown");
    }
}
BENCHMARK(BM_PageTurnFromNavi)->Unit(benchmark::kMillisecond);

void BM_BareQImageQPainterPage(benchmark::State& state) {
    const std::string path = preparePageImages();
    const Objects& o = objects();
    for (auto _ : state) {
        QImage background(QString::fromStdString(path));
        QImage canvas(900, 750, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        p.drawImage(QRectF(0, 0, 900, 750), background);
        for (size_t i = 0; i < o.paths.size(); ++i) {
            p.setPen(QPen(o.colours[i], 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(o.paths[i]);
        }
        p.end();
        std::vector<uint8_t> bytes(canvas.constBits(), canvas.constBits() + canvas.sizeInBytes());
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_BareQImageQPainterPage)->Unit(benchmark::kMillisecond);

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
