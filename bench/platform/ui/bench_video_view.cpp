// A decoded 640 x 480 picture to the screen: the video view (copy on the decoding side, queued hand-over,
// turned and aspect-filled at paint time) against the simplest correct way in plain Qt (a QImage of the
// buffer drawn scaled into the window), offscreen, in the same run. And what a hidden view costs in
// memory while 300 pictures are offered to it.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QCoreApplication>
#include <QPainter>
#include <cstdlib>
#include <vector>

#include "platform/ui/Ui.h"
#include "platform/ui/VideoView.h"
#include "platform/ui/testing/UiTesting.h"

namespace {

constexpr int kW = 640, kH = 480;

std::vector<uint8_t> picture() {
    std::vector<uint8_t> bgrx(size_t(kW) * kH * 4);
    for (size_t i = 0; i < bgrx.size(); ++i)
        bgrx[i] = uint8_t(i * 7 / 4096);
    return bgrx;
}

void BM_DecodedPictureToScreen_VideoView(benchmark::State& state) {
    const auto bgrx = picture();
    auto view = std::make_shared<ui::VideoView>(ui::Rect(0, 0, 320, 568));
    QWidget* host = ui::testing::hostWidget(*view);
    QImage frame(320, 568, QImage::Format_ARGB32_Premultiplied);
    uint64_t shown = 0;
    for (auto _ : state) {
        view->offerFrame(bgrx.data(), kW, kH, kW * 4, ui::ImageOrientation::Right);
        QCoreApplication::processEvents(); // the queued hand-over
        host->render(&frame);
        shown = view->framesDrawn();
    }
    state.counters["drawn_per_offered"] = double(shown) / double(state.iterations());
    if (const char* dir = std::getenv("ZAVREL_BENCH_FRAMES"))
        frame.save(QString("%1/video_view.png").arg(dir));
}
BENCHMARK(BM_DecodedPictureToScreen_VideoView)->Unit(benchmark::kMillisecond);

void BM_DecodedPictureToScreen_PlainQt(benchmark::State& state) {
    const auto bgrx = picture();
    QImage frame(320, 568, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QImage image(kW, kH, QImage::Format_RGB32);
        for (int row = 0; row < kH; ++row)
            memcpy(image.scanLine(row), bgrx.data() + size_t(row) * kW * 4, size_t(kW) * 4);
        QPainter p(&frame);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Turned a quarter and filling the window: 568 high, 757 wide before the turn.
        p.translate(160, 284);
        p.rotate(90);
        p.drawImage(QRectF(-378.7, -284, 757.3, 568), image);
        benchmark::DoNotOptimize(frame.bits());
    }
}
BENCHMARK(BM_DecodedPictureToScreen_PlainQt)->Unit(benchmark::kMillisecond);

// What the main thread pays for a picture of an upright call, as a desktop shows it: the hand-over and
// the drawing (the offer, on the decoding thread in a call, is left out of the time), against the
// main thread drawing the decoded picture scaled itself. The view's pictures come at the size they
// are drawn at, so its main thread copies pixels.
void BM_MainThreadPerPicture_VideoView(benchmark::State& state) {
    const auto bgrx = picture();
    auto view = std::make_shared<ui::VideoView>(ui::Rect(0, 0, 320, 568));
    QWidget* host = ui::testing::hostWidget(*view);
    QImage frame(320, 568, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        view->offerFrame(bgrx.data(), kW, kH, kW * 4, ui::ImageOrientation::Up);
        state.ResumeTiming();
        QCoreApplication::processEvents(); // the queued hand-over
        host->render(&frame);
    }
    state.counters["drawn_per_offered"] = double(view->framesDrawn()) / double(state.iterations());
}
BENCHMARK(BM_MainThreadPerPicture_VideoView)->Unit(benchmark::kMillisecond);

void BM_MainThreadPerPicture_ScaledAtPaint(benchmark::State& state) {
    const auto bgrx = picture();
    QImage image(kW, kH, QImage::Format_RGB32);
    for (int row = 0; row < kH; ++row)
        memcpy(image.scanLine(row), bgrx.data() + size_t(row) * kW * 4, size_t(kW) * 4);
    QImage frame(320, 568, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&frame);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(-218.7, 0, 757.3, 568), image); // filling the window upright
        benchmark::DoNotOptimize(frame.bits());
    }
}
BENCHMARK(BM_MainThreadPerPicture_ScaledAtPaint)->Unit(benchmark::kMillisecond);

// Heap growth while a hidden view is offered 300 pictures: one picture's worth, not 300.
void BM_HiddenViewMemory(benchmark::State& state) {
    const auto bgrx = picture();
    for (auto _ : state) {
        auto view = std::make_shared<ui::VideoView>(ui::Rect(0, 0, 320, 568));
        view->setHidden(true);
        const size_t before = mallinfo2().uordblks;
        for (int i = 0; i < 300; ++i) {
            view->offerFrame(bgrx.data(), kW, kH, kW * 4, ui::ImageOrientation::Up);
            QCoreApplication::processEvents();
        }
        state.counters["heap_growth_bytes"] = double(mallinfo2().uordblks - before);
        state.counters["one_picture_bytes"] = double(kW * kH * 4);
        state.counters["dropped"] = double(view->framesDropped());
    }
}
BENCHMARK(BM_HiddenViewMemory)->Iterations(1);

} // namespace
